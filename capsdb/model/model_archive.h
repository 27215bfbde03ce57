#pragma once
// The archive form of a whole model: what the model cache keeps in the host's
// storage and what the precompiled members of a package hold.
//
// Layout (encodings of BinaryArchive):
//   byte     the model's modified flag
//   string   "itemformatinfo"
//   integer  number of format entries
//   entries  (string name, integer version) each, in ascending name order
//   items    one after another without a count: the item's type tag
//            (string), then the item's body as its kind writes it
// The archive ends with its last item; a reader sees the end only through
// the read limit.
#include <functional>
#include <memory>
#include <string>

#include "capsdb/model/item_records.h"

namespace capsdb {

class BinaryArchive;
class CapsItem;
class CapsModel;
class LoginNameSource;

// The marker string in front of the format entries.
inline constexpr char16_t kItemFormatMarker[] = u"itemformatinfo";

// Appends the model archive of `model`: the modified flag, the format marker
// and entries, then every item in priority order through its own Serialize.
// Without an archive nothing is written. Always true.
bool WriteModelArchive(CapsModel& model, BinaryArchive* archive);

// Reads the item of a type tag that the model archive reader does not know
// itself, or answers null when it makes no item of it.
using UnknownItemReader = std::function<std::unique_ptr<CapsItem>(
    const std::u16string& typeTag, BinaryArchive& archive, CapsModel& model)>;

// Reads a model archive into a new model (never null). Items are read by
// their tags "pickone", "pickonenoreset", "string", "range" and "storage",
// reset to their default values (ResetValue) and added in archive order;
// any other tag goes to `readUnknown` (when given). Reading stops at the
// first tag that gives no item, at the first string that cannot be read, or
// at any exception from an item reader; the items read until then are kept
// and nothing is reported. `loginNames` becomes the login-name source of
// every rule read. Without an archive the model is empty.
std::unique_ptr<CapsModel> ReadModelArchive(BinaryArchive* archive,
                                            const LoginNameSource* loginNames,
                                            const UnknownItemReader& readUnknown = {});

// Appends the format count and the format entries ("apoe" 1, then "sle" 1).
// The entries do not depend on the model.
void WriteItemFormatInfo(const CapsModel& model, BinaryArchive& archive);

// Reads the format count and entries (a name that comes again keeps its
// first version). A count of 1 gives a record of size 8, a count of 2 one of
// size 12; any other count gives none. Entries missing from a cut archive
// read as an empty name with version 0.
std::unique_ptr<ItemFormatRecord> ReadItemFormatInfo(BinaryArchive& archive);

}  // namespace capsdb
