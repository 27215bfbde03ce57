/*
 * Encodes lists of text-field records as a single text and reads them back. Escaping a field
 * removes every ':' and ';' from it, so in the joined text ':' only separates fields and ';' only
 * ends records. Parsing splits on these two characters and then unescapes each piece. The list
 * forms build on JoinRecord and ParseRecord, one record at a time.
 */
#include "capsdb/common/record_codec.h"

#include "capsdb/common/text_operations.h"

namespace capsdb {

std::u16string EscapeRecordField(const std::u16string& field) {
    std::u16string escaped;
    escaped.reserve(field.size());
    for (char16_t unit : field) {
        switch (unit) {
            case u':':
                escaped += u"\\c";
                break;
            case u';':
                // This is a backslash followed by the letter r, not a carriage return.
                escaped += u"\\r";
                break;
            case u'\\':
                escaped += u"\\\\";
                break;
            default:
                escaped += unit;
                break;
        }
    }
    return escaped;
}

std::u16string UnescapeRecordField(const std::u16string& escaped) {
    std::u16string field;
    field.reserve(escaped.size());
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        const char16_t unit = escaped[i];
        if (unit != u'\\') {
            field += unit;
            continue;
        }
        if (i + 1 == escaped.size()) break;  // a final lone backslash is dropped
        const char16_t next = escaped[++i];
        if (next == u'\\')
            field += u'\\';
        else if (next == u'c')
            field += u':';
        else if (next == u'r')
            field += u';';
        // any other escape is dropped with its backslash
    }
    return field;
}

std::u16string JoinRecord(const RecordFields& record) {
    std::u16string text;
    for (std::size_t i = 0; i < record.size(); ++i) {
        // An empty record joins to a bare ";", which is the same text as a record holding one
        // empty field.
        if (i != 0) text += u':';
        text += EscapeRecordField(record[i]);
    }
    text += u';';
    return text;
}

RecordFields ParseRecord(const std::u16string& text) {
    std::u16string_view body = text;
    // A negative result means there is no ';', and the whole text is read.
    const std::int64_t end = ReverseFindChar(text, u';');
    if (end >= 0) body = body.substr(0, static_cast<std::size_t>(end));

    RecordFields record;
    for (const std::u16string& piece : SplitText(body, u":", false))
        record.push_back(UnescapeRecordField(piece));
    return record;
}

std::u16string JoinRecordList(const RecordList& records) {
    std::u16string text;
    for (const RecordFields& record : records) text += JoinRecord(record);
    return text;
}

RecordList ParseRecordList(const std::u16string& text) {
    RecordList records;
    // Each piece goes to ParseRecord, which reads up to the piece's last ';' if it still has one.
    for (const std::u16string& piece : SplitText(text, u";", true))
        records.push_back(ParseRecord(piece));
    return records;
}

}  // namespace capsdb
