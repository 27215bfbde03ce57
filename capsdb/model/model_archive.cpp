#include "capsdb/model/model_archive.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "capsdb/common/binary_archive.h"
#include "capsdb/common/item_keys.h"
#include "capsdb/model/caps_item.h"
#include "capsdb/model/caps_model.h"
#include "capsdb/model/pick_one_entry.h"
#include "capsdb/model/pick_one_item.h"
#include "capsdb/model/range_item.h"
#include "capsdb/model/storage_item.h"
#include "capsdb/model/string_item.h"

namespace capsdb {
namespace {

// Record sizes of the format record: count 1 covers the "sle" version only,
// count 2 also the "apoe" version.
constexpr std::uint32_t kFormatRecordSizeOne = 8;
constexpr std::uint32_t kFormatRecordSizeTwo = 12;

std::int32_t VersionOf(const std::map<std::u16string, std::int32_t>& formats,
                       const std::u16string& name) {
    const auto found = formats.find(name);
    return found == formats.end() ? 0 : found->second;
}

// Reads the item announced by `tag`. Null for a tag this reader does not
// know, unless `readUnknown` makes an item of it.
std::unique_ptr<CapsItem> ReadTaggedItem(const std::u16string& tag, BinaryArchive& archive,
                                         CapsModel& model, const LoginNameSource* loginNames,
                                         const ItemFormatRecord* format,
                                         const UnknownItemReader& readUnknown) {
    if (tag == keys::kTypePickOne) return ReadPickOneItem(archive, &model, loginNames, format);
    if (tag == keys::kTypePickOneNoReset)
        return ReadPickOneNoResetItem(archive, &model, loginNames, format);
    if (tag == keys::kTypeString) return ReadStringItem(archive, &model, loginNames, format);
    if (tag == keys::kTypeRange) return ReadRangeItem(archive, &model, loginNames);
    if (tag == keys::kTypeStorage) return ReadStorageItem(archive, &model, loginNames);
    if (!readUnknown) return nullptr;
    return readUnknown(tag, archive, model);
}

}  // namespace

bool WriteModelArchive(CapsModel& model, BinaryArchive* archive) {
    if (archive == nullptr) return true;
    archive->WriteByte(model.IsModified() ? 1 : 0);
    archive->WriteString(kItemFormatMarker);
    WriteItemFormatInfo(model, *archive);
    for (CapsItem* item : model.GetItems()) item->Serialize(*archive);
    return true;
}

void WriteItemFormatInfo(const CapsModel& /*model*/, BinaryArchive& archive) {
    ItemFormatMap formats;
    RegisterStringLimitFormat(formats);
    RegisterCustomEntryFormat(formats);
    archive.WriteInt32(static_cast<std::int32_t>(formats.size()));
    for (const auto& [name, version] : formats) {
        archive.WriteString(name);
        archive.WriteInt32(version);
    }
}

std::unique_ptr<ItemFormatRecord> ReadItemFormatInfo(BinaryArchive& archive) {
    std::int32_t count = 0;
    if (archive.Remaining() >= 4) archive.ReadInt32(count);

    ItemFormatMap formats;
    for (std::int32_t i = 0; i < count; ++i) {
        // Once fewer than 4 bytes remain, every further entry reads as an
        // empty name with version 0 and can no longer change the versions
        // looked up below; the loop ends there so that a damaged count does
        // not spin. Every pass before consumes at least 4 bytes.
        if (archive.Remaining() < 4) {
            formats.emplace(std::u16string(), 0);
            break;
        }
        std::u16string name;
        if (archive.HasMoreThan(4)) archive.ReadString(name);
        std::int32_t version = 0;
        if (archive.Remaining() >= 4) archive.ReadInt32(version);
        formats.emplace(std::move(name), version);
    }

    if (count != 1 && count != 2) return nullptr;
    auto record = std::make_unique<ItemFormatRecord>();
    record->sleVersion = VersionOf(formats, u"sle");
    if (count == 1) {
        record->size = kFormatRecordSizeOne;
    } else {
        record->size = kFormatRecordSizeTwo;
        record->apoeVersion = VersionOf(formats, u"apoe");
    }
    return record;
}

std::unique_ptr<CapsModel> ReadModelArchive(BinaryArchive* archive,
                                            const LoginNameSource* loginNames,
                                            const UnknownItemReader& readUnknown) {
    auto model = std::make_unique<CapsModel>();
    if (archive == nullptr) return model;

    std::uint8_t modified = 0;
    if (archive->Remaining() >= 1 && archive->ReadByte(modified)) model->SetModified(modified != 0);

    // The entries, rules and conditions read go into the model's storage.
    model->SetReadingArchive(true);
    try {
        std::unique_ptr<ItemFormatRecord> format;
        std::u16string tag;
        if (archive->HasMoreThan(4)) archive->ReadString(tag);
        bool haveTag = true;
        if (tag == kItemFormatMarker) {
            format = ReadItemFormatInfo(*archive);
            haveTag = false;
        }

        for (;;) {
            if (!haveTag) {
                // A count of 0 leaves the text unchanged: start empty so
                // that such a string reads as an unknown tag.
                tag.clear();
                if (!archive->HasMoreThan(4) || !archive->ReadString(tag)) break;
            }
            haveTag = false;

            std::unique_ptr<CapsItem> item =
                ReadTaggedItem(tag, *archive, *model, loginNames, format.get(), readUnknown);
            // A tag that is not known has a body of unknown length: what
            // follows cannot be read as further items, so reading ends here
            // with the items read so far.
            if (!item) break;
            item->ResetValue();
            model->AddItem(std::move(item));
        }
    } catch (...) {
        // A damaged archive ends the reading; the items read so far stay.
    }
    model->SetReadingArchive(false);
    return model;
}

}  // namespace capsdb
