#include "capsdb/psd/model_build.h"

#include <map>
#include <set>
#include <utility>
#include <vector>

#include "capsdb/common/binary_archive.h"
#include "capsdb/common/creation_budget.h"
#include "capsdb/common/version_compare.h"
#include "capsdb/zip/zip_archive_reader.h"
#include "capsdb/custom/built_in_features.h"
#include "capsdb/custom/support_features.h"
#include "capsdb/host/host_services.h"
#include "capsdb/model/caps_item.h"
#include "capsdb/model/caps_model.h"
#include "capsdb/model/model_archive.h"
#include "capsdb/psd/model_list.h"
#include "capsdb/psd/psd_store.h"

namespace capsdb {
namespace {

std::int32_t ReadInt(BinaryArchive& archive) {
    std::int32_t value = 0;
    if (archive.Remaining() >= 4) archive.ReadInt32(value);
    return value;
}

std::u16string ReadText(BinaryArchive& archive) {
    std::u16string text;
    if (archive.HasMoreThan(4)) archive.ReadString(text);
    return text;
}

// Reads the head of a compiled model. The ids are read only as far as the
// data goes: a stored count far beyond it is never looped over.
SerializedModel ReadHead(BinaryArchive& archive, std::uint32_t& idCount) {
    SerializedModel head;
    idCount = static_cast<std::uint32_t>(ReadInt(archive));
    for (std::uint32_t i = 0; i < idCount && archive.HasMoreThan(4); ++i) {
        std::u16string id = ReadText(archive);
        if (i == 0)
            head.identity.modelId = std::move(id);
        else
            head.identity.cloneIds.push_back(std::move(id));
    }
    head.entryChecksum = ReadInt(archive);
    head.releaseVersion = ReadText(archive);
    head.innerDataChecksum = ReadInt(archive);
    return head;
}

bool NamesModel(const ModelIdentity& identity, std::u16string_view modelId) {
    if (identity.modelId == modelId) return true;
    for (const std::u16string& clone : identity.cloneIds) {
        if (clone == modelId) return true;
    }
    return false;
}

// The tests against the model list; passed when either row is missing.
bool MatchesModelList(const PsdStore& store, std::u16string_view modelId,
                      const SerializedModel& head) {
    const ModelListRow* modelRow = store.FindModel(modelId);
    const ModelListRow* innerRow = store.FindModel(kInnerDataMember);
    if (modelRow == nullptr || innerRow == nullptr) return true;
    if (modelRow->package == PsdPackage::Main && modelRow->entry.checksum != head.entryChecksum)
        return false;
    if (innerRow->entry.checksum != head.innerDataChecksum) return false;
    if (modelRow->package == PsdPackage::Extension &&
        CompareDottedVersions(modelRow->entry.releaseVersion, head.releaseVersion) == 1)
        return false;
    return true;
}

}  // namespace

std::unique_ptr<CapsModel> ReadSerializedModel(PsdStore& store, std::u16string_view modelId,
                                               BinaryArchive& archive, ModelIdentity& identity) {
    std::uint32_t idCount = 0;
    SerializedModel head = ReadHead(archive, idCount);
    identity = std::move(head.identity);
    if (idCount == 0 || !NamesModel(identity, modelId) || !MatchesModelList(store, modelId, head)) {
        identity = ModelIdentity();
        return nullptr;
    }
    const HostServices* services = store.Services();
    return ReadModelArchive(
        &archive, services,
        [services](const std::u16string& tag, BinaryArchive& body, CapsModel& model) {
            return std::unique_ptr<CapsItem>(
                AddSupportFeaturesFromArchive(tag, body, model, services));
        });
}

bool WriteSerializedModel(PsdStore& store, std::u16string_view modelId, CapsModel& model,
                          const ModelIdentity& identity, BinaryArchive* archive) {
    const ModelListRow* modelRow = store.FindModel(modelId);
    const ModelListRow* innerRow = store.FindModel(kInnerDataMember);
    if (archive == nullptr || modelRow == nullptr || innerRow == nullptr) return false;
    archive->WriteInt32(static_cast<std::int32_t>(1 + identity.cloneIds.size()));
    archive->WriteString(identity.modelId);
    for (const std::u16string& clone : identity.cloneIds) archive->WriteString(clone);
    archive->WriteInt32(modelRow->entry.checksum);
    archive->WriteString(modelRow->entry.releaseVersion);
    archive->WriteInt32(innerRow->entry.checksum);
    WriteModelArchive(model, archive);
    return true;
}

std::unique_ptr<CapsModel> LoadFromCache(PsdStore& store, std::u16string_view modelId,
                                         ModelIdentity& identity) {
    BinaryArchive archive;
    if (!archive.LoadFromStorage(store.Storage(), kSerializedModelValueName,
                                 kMaxCompiledModelRawLength))
        return nullptr;
    return ReadSerializedModel(store, modelId, archive, identity);
}

std::unique_ptr<CapsModel> LoadPrecompiled(PsdStore& store, std::u16string_view modelId,
                                           ModelIdentity& identity) {
    const ModelListRow* row = store.FindModel(modelId);
    if (row == nullptr || row->entry.precompiledMember.empty()) return nullptr;
    ZipArchiveReader* package = store.Package(row->package);
    std::vector<std::uint8_t> member;
    if (package == nullptr || !package->ReadEntry(row->entry.precompiledMember, member))
        return nullptr;
    // Loading sets the read limit to the unpacked size, so that the member's
    // contents can be read; a member that does not unpack leaves the archive
    // empty, which reads as no model.
    BinaryArchive archive;
    if (member.size() > 4) archive.LoadPacked(member, kMaxCompiledModelRawLength);
    return ReadSerializedModel(store, modelId, archive, identity);
}

void SaveToCache(PsdStore& store, std::u16string_view modelId, CapsModel& model,
                 const ModelIdentity& identity) {
    BinaryArchive archive;
    WriteSerializedModel(store, modelId, model, identity, &archive);
    archive.SaveToStorage(store.Storage(), kSerializedModelValueName);
}

std::unique_ptr<CapsModel> BuildModel(PsdStore& store, std::u16string_view modelId) {
    try {
        // A model made while the creation's budget refused a charge may lack
        // a document, a patch or a check member (which then reads as
        // modified). The object may use it, but it is not the model of these
        // packages: it is not handed to the host to keep, where the next
        // creation, with its whole budget, would take it.
        const std::size_t refusalsBefore = CreationBudget::RefusalsCurrent();
        ModelIdentity identity;
        std::unique_ptr<CapsModel> model = LoadFromCache(store, modelId, identity);
        if (!model) {
            identity = ModelIdentity();
            model = LoadPrecompiled(store, modelId, identity);
            if (!model) {
                identity = ModelIdentity();
                std::int32_t checksum = 0;
                model = store.ParseModel(modelId, identity, checksum);
            }
            // A build during which the creation's shared total ran out is
            // no build of these packages: some document may have been
            // refused for what others spent. It fails whole.
            if (!model || CreationBudget::ExhaustedCurrent()) return nullptr;
            if (CreationBudget::RefusalsCurrent() == refusalsBefore)
                SaveToCache(store, modelId, *model, identity);
        }

        store.AddModelId(std::u16string(modelId));
        std::set<std::u16string> modelIds(store.ModelIds().begin(), store.ModelIds().end());
        modelIds.erase(kInnerDataMember);
        std::map<std::u16string, std::u16string> mainVersions;
        std::map<std::u16string, std::u16string> extensionVersions;
        for (const auto& [id, row] : store.ModelList()) {
            if (id == kInnerDataMember) continue;
            auto& versions = row.package == PsdPackage::Main ? mainVersions : extensionVersions;
            versions[id] = row.entry.releaseVersion;
        }
        AddBuiltInFeatures(model.get(), store.Services(), &store.Storage(), std::u16string(modelId),
                           modelIds, mainVersions, extensionVersions);
        return model;
    } catch (...) {
        return nullptr;
    }
}

}  // namespace capsdb
