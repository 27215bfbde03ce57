#include "capsdb/common/record_codec.h"

#include <gtest/gtest.h>

namespace capsdb {
namespace {

// Only ':', ';' and '\' change; every other unit, including NUL, passes through unchanged.
TEST(RecordFieldEscape, EscapesAndUnescapes) {
    struct Case {
        std::u16string field;
        std::u16string escaped;
    };
    // Each row escapes to its text and unescapes back.
    const Case cases[] = {
        {u"", u""},
        {u"plain", u"plain"},
        {u"a:b;c\\d", u"a\\cb\\rc\\\\d"},
        {u"\\c", u"\\\\c"},
        {u"cr\t\n\u00e9", u"cr\t\n\u00e9"},  // letters c, r, controls and others stand as they are
        {u":;\\", u"\\c\\r\\\\"},
        {std::u16string(u"a\0b", 3), std::u16string(u"a\0b", 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.escaped));
        EXPECT_EQ(EscapeRecordField(c.field), c.escaped);
        EXPECT_EQ(UnescapeRecordField(c.escaped), c.field);
    }
}

TEST(RecordFieldEscape, DropsUnknownAndTrailingEscapes) {
    struct Case {
        std::u16string escaped;
        std::u16string field;
    };
    const Case cases[] = {
        {u"x\\qy", u"xy"},  {u"ab\\", u"ab"},
        {u"\\", u""},       {u"\\C\\R", u""},  // escapes are case-sensitive
        {u"\\\\\\", u"\\"}, {u"a\\;b", u"ab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.escaped));
        EXPECT_EQ(UnescapeRecordField(c.escaped), c.field);
    }
}

TEST(Record, JoinWritesEscapedFieldsAndTerminator) {
    EXPECT_EQ(JoinRecord({u"a", u""}), u"a:;");
    // A record with no fields and a record with one empty field both write as ';'.
    EXPECT_EQ(JoinRecord({}), u";");
    EXPECT_EQ(JoinRecord({u""}), u";");
    EXPECT_EQ(JoinRecord({u"x:y", u"z;", u"\\"}), u"x\\cy:z\\r:\\\\;");
}

// Text after the last ';' is ignored, text with no ';' is the whole record, and empty text gives
// one empty field.
TEST(Record, ParseReadsTextBeforeLastSemicolon) {
    struct Case {
        std::u16string text;
        RecordFields fields;
    };
    const Case cases[] = {
        {u"a:b;junk", {u"a", u"b"}},
        {u"a:", {u"a", u""}},
        {u";", {u""}},
        {u"", {u""}},
        {u"a:b", {u"a", u"b"}},
        {u":", {u"", u""}},
        {u"a;b;c", {u"a;b"}},  // only the last ";" ends the record
        {u"x\\cy:z\\r;", {u"x:y", u"z;"}},
        {u"a\\", {u"a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        EXPECT_EQ(ParseRecord(c.text), c.fields);
    }
}

TEST(RecordList, JoinConcatenatesRecords) {
    EXPECT_EQ(JoinRecordList({{u"a", u"b"}, {u"c"}}), u"a:b;c;");
    EXPECT_EQ(JoinRecordList({}), u"");
    EXPECT_EQ(JoinRecordList({{}, {u"x"}}), u";x;");
}

// Escaped separators do not split: \r;\c: gives a record holding ";" and a record holding ":" and
// an empty field.
TEST(RecordList, ParseSplitsAtSemicolons) {
    struct Case {
        std::u16string text;
        RecordList records;
    };
    const Case cases[] = {
        {u"a:b;c;", {{u"a", u"b"}, {u"c"}}},
        {u"a:b;c", {{u"a", u"b"}, {u"c"}}},
        {u"a;;b;", {{u"a"}, {u""}, {u"b"}}},
        {u";a;", {{u""}, {u"a"}}},
        {u"", {}},
        {u";", {{u""}}},
        {u"\\r;\\c:", {{u";"}, {u":", u""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        EXPECT_EQ(ParseRecordList(c.text), c.records);
    }
}

TEST(RecordList, RoundTripKeepsEveryField) {
    const RecordList records = {
        {u"a:b", u";", u"\\", u"\\c\\r"},
        {u"", u"x"},
        {u"last:", u""},
        {u"\\;:\\"},
    };
    // Every record here has at least one field, so the list survives a join and parse unchanged.
    EXPECT_EQ(ParseRecordList(JoinRecordList(records)), records);
}

TEST(RecordList, RecordWithoutFieldsReadsBackAsOneEmptyField) {
    const RecordList written = {{u"a"}, {}, {u"b"}};
    const RecordList expected = {{u"a"}, {u""}, {u"b"}};
    EXPECT_EQ(ParseRecordList(JoinRecordList(written)), expected);
}

}  // namespace
}  // namespace capsdb
