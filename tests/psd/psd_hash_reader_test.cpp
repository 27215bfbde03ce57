/*
 * Checks PsdHashReader, made by Create from raw bytes. It stops only on key elements that are
 * direct children of a psdhash root whose version is exactly "1.0", and it passes over text,
 * comments and other elements; Create gives null for bytes that do not load. KeyValues calls
 * NextKey until it answers false and joins what each stop reads, so every case compares a single
 * string.
 */
#include "capsdb/psd/psd_hash_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capsdb/common/text_conversions.h"

namespace capsdb {
namespace {

std::vector<std::uint8_t> Bytes(std::string_view text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

// Every key NextKey stops on, as its "value" attribute ("-" when absent),
// joined with blanks; NextKey is called until it answers false.
std::string KeyValues(PsdHashReader& reader) {
    std::string joined;
    // The guard ends the loop after 100 keys, so a reader that never answers false fails the
    // comparison instead of hanging; no case holds more than two keys.
    for (int guard = 0; guard < 100 && reader.NextKey(); ++guard) {
        if (!joined.empty()) joined += ' ';
        // The attribute is read from the key that NextKey last stopped on; the "- 9" case shows a
        // key without one.
        const XmlAttributeValue value = reader.GetAttribute(u"value");
        joined += value.HasValue() ? WideToUtf8(value.GetValue()) : "-";
    }
    return joined;
}

TEST(PsdHashReader, FindsTheKeysOfAVersionOneRootOnly) {
    struct Case {
        const char* label;
        const char* document;
        const char* keys;
    };
    const Case cases[] = {
        {"one key", "<psdhash version='1.0'><key value='1A2B'/></psdhash>", "1A2B"},
        {"comment before the key",
         "<?xml version='1.0'?><psdhash version='1.0'><!-- check --><key value='FF'/></psdhash>",
         "FF"},
        {"text, comments and other elements are passed over",
         "<psdhash version='1.0'>\n  <other value='no'/>\n  <key value='1'/><!--x-->\n  <skip/>"
         "<key value='2'/>\n</psdhash>",
         "1 2"},
        {"key without a value", "<psdhash version='1.0'><key/><key value='9'/></psdhash>", "- 9"},
        {"nested keys are not searched",
         "<psdhash version='1.0'><group><key value='inner'/></group></psdhash>", ""},
        {"other version", "<psdhash version='1.1'><key value='1'/></psdhash>", ""},
        {"version with blanks", "<psdhash version=' 1.0'><key value='1'/></psdhash>", ""},
        {"no version", "<psdhash><key value='1'/></psdhash>", ""},
        {"empty version", "<psdhash version=''><key value='1'/></psdhash>", ""},
        {"other root", "<hash version='1.0'><key value='1'/></hash>", ""},
        {"root named key", "<key version='1.0' value='1'/>", ""},
        {"no children", "<psdhash version='1.0'/>", ""},
        {"only text", "<psdhash version='1.0'>text</psdhash>", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto reader = PsdHashReader::Create(Bytes(c.document));
        ASSERT_NE(reader, nullptr);
        // Every case here loads, so a reader always exists, and the cases differ only in the keys
        // it stops on.
        EXPECT_EQ(KeyValues(*reader), c.keys);
        // Once exhausted it stays exhausted.
        EXPECT_FALSE(reader->NextKey());
    }
}

TEST(PsdHashReader, DocumentsThatDoNotLoadGiveNoReader) {
    // None of these load: an empty text, a lone byte-order mark, an unclosed root, a comment with
    // no root, and plain text.
    for (const char* text : {"", "\xEF\xBB\xBF", "<psdhash version='1.0'><key value='1'/>",
                             "<!-- only a comment -->", "not xml"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(PsdHashReader::Create(Bytes(text)), nullptr);
    }
}

}  // namespace
}  // namespace capsdb
