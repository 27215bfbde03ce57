#pragma once
// The custom media types of a print queue as the host keeps them (the value
// "CDB_CUSTOM_MEDIA_TYPE"), and their linking into a model's media-type
// items. The linking is the same whether the records come from the host value
// at creation or from the device's answers.
#include <cstddef>
#include <string_view>
#include <vector>

#include "capsdb/device/device_answers.h"

namespace capsdb {
class CapsModel;
}

namespace capsdb::device {

// Ceilings of the text: a printer reports at most a few hundred custom media
// types of a few dozen characters each, so a text of 1 Mi units (2 MiB) or of
// more than 4,096 records is no printer's answer. A text over either ceiling
// is refused whole: it gives no record.
inline constexpr std::size_t kMaxCustomMediaTypeTextUnits = std::size_t{1} << 20;
inline constexpr std::size_t kMaxCustomMediaTypeRecords = 4096;

// Reads the text's records, four lines each: base media type, entry name,
// display text (each up to the next line feed, which is dropped; a carriage
// return stays part of the line) and the code-page index as a decimal number
// (leading white space skipped, optional sign), followed by one more
// character. A record with an empty entry name is dropped. Reading stops at
// the first damage (a record cut short, an index that is not a 32-bit decimal
// number): the whole records before it are kept, the rest is ignored. A last
// record whose index ends the text is kept. No record for a text over the
// ceilings above (counted in kept records).
std::vector<WideCustomMediaRecord> ReadCustomMediaTypeText(std::u16string_view text);

// With at least one record: "custommediatype_info" (when present) is set
// (force 0) to each record's display text, a line feed, its index and two
// line feeds, then two more line feeds; then every item whose name contains
// "_mediatype", in priority order, has the custom marks of its pick-one base
// cleared and gets every record linked (entry name, base media type, display
// text) through its filters. No records, or a null model: nothing changes.
void LinkCustomMediaTypes(CapsModel* model, const std::vector<WideCustomMediaRecord>& records);

}  // namespace capsdb::device
