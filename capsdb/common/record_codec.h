#pragma once
// The one-line text form of a list of records of text fields. Inside a field
// ":" is written "\c", ";" is written "\r" and "\" is written "\\"; a
// record's fields are joined by ":" and the record ends with ";"; a list is
// its records one after another.
#include <string>
#include <vector>

namespace capsdb {

using RecordFields = std::vector<std::u16string>;
using RecordList = std::vector<RecordFields>;

std::u16string EscapeRecordField(const std::u16string& field);
// Unknown escapes are dropped with their backslash, as is a final lone one.
std::u16string UnescapeRecordField(const std::u16string& escaped);

std::u16string JoinRecord(const RecordFields& record);
// Reads the text before the last ";" (the whole text when it has none).
RecordFields ParseRecord(const std::u16string& text);

std::u16string JoinRecordList(const RecordList& records);
RecordList ParseRecordList(const std::u16string& text);

}  // namespace capsdb
