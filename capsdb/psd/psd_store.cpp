#include "capsdb/psd/psd_store.h"

#include "capsdb/host/host_services.h"
#include "capsdb/common/binary_archive.h"
#include "capsdb/common/data_folder.h"
#include "capsdb/common/log_settings.h"
#include "capsdb/common/module_path.h"
#include "capsdb/platform/file_identity.h"
#include "capsdb/zip/zip_archive_reader.h"
#include "capsdb/xml/xml_selection.h"
#include "capsdb/psd/psd_document.h"
#include "capsdb/psd/psd_keywords.h"
#include "capsdb/psd/inner_data_filter.h"
#include "capsdb/common/xpath_literal.h"

namespace capsdb {

namespace {

// "/psd/model", the model elements of a model document.
std::u16string ModelsPath() {
    std::u16string path = u"/";
    path += psd::kPsd;
    path += u"/";
    path += psd::kModel;
    return path;
}

}  // namespace

PsdStore::PsdStore(HostServices* services, const HostStorage& storage)
    : services_(services), storage_(storage) {}

PsdStore::~PsdStore() {
    mainPackage_.reader.reset();
    extensionPackage_.reader.reset();
    specFilter_.reset();
    modelIds_.clear();
    modelList_.clear();
}

std::unique_ptr<PsdStore> PsdStore::Create(HostServices* services, const HostStorage& storage,
                                           std::u16string_view mainPackagePath,
                                           std::u16string_view extensionPackagePath) {
    try {
        std::unique_ptr<PsdStore> store(new PsdStore(services, storage));
        store->mainPackage_.path = mainPackagePath;
        store->extensionPackage_.path = extensionPackagePath;
        if (services == nullptr || !store->LoadModelList()) return nullptr;
        return store;
    } catch (...) {
        return nullptr;
    }
}

const ModelListRow* PsdStore::FindModel(std::u16string_view modelId) const {
    const auto found = modelList_.find(modelId);
    return found == modelList_.end() ? nullptr : &found->second;
}

void PsdStore::AddModelId(std::u16string modelId) { modelIds_.insert(std::move(modelId)); }

ZipArchiveReader* PsdStore::Package(PsdPackage which) const {
    OpenedPackage& package = which == PsdPackage::Main ? mainPackage_ : extensionPackage_;
    if (!package.tried) {
        package.tried = true;
        // The store's rows came from the file with this identity: a file that
        // has replaced it since is not read as if the rows described it.
        if (!package.path.empty() &&
            (!package.identity || platform::GetFileIdentity(package.path) == package.identity))
            package.reader = ZipArchiveReader::Create(package.path);
    }
    return package.reader.get();
}

bool PsdStore::LoadModelList() {
    if (!LoadPackageList(PsdPackage::Main)) return false;
    LoadPackageList(PsdPackage::Extension);  // optional: its outcome does not matter
    return true;
}

bool PsdStore::LoadPackageList(PsdPackage which) {
    OpenedPackage& package = which == PsdPackage::Main ? mainPackage_ : extensionPackage_;
    if (package.path.empty()) return false;
    const std::optional<platform::FileIdentity> identity = platform::GetFileIdentity(package.path);
    if (which == PsdPackage::Main) mainIdentity_ = identity;

    std::optional<PackageListKey> key;
    if (identity && mainIdentity_) {
        key = PackageListKey{package.path, *identity, mainPackage_.path, *mainIdentity_};
        if (const std::shared_ptr<const PackageRows> kept = FindPackageRows(*key)) {
            if (!*kept) return false;
            // Opened later only if it is still this file.
            package.identity = identity;
            EnterRows(**kept, which);
            return true;
        }
    }

    // A package that does not open gives no list; whether it opens next time
    // is not known, so nothing is kept for it.
    if (Package(which) == nullptr) return false;
    PackageRows rows = ReadPackageRows(which);
    // Kept only for files that had settled before they were read and are
    // still the same files now.
    if (key && platform::IsSettled(key->identity, kPackageSettleSeconds) &&
        platform::IsSettled(key->mainIdentity, kPackageSettleSeconds) &&
        platform::GetFileIdentity(key->path) == key->identity &&
        platform::GetFileIdentity(key->mainPath) == key->mainIdentity)
        StorePackageRows(*key, rows);
    if (!rows) return false;
    EnterRows(*rows, which);
    return true;
}

PackageRows PsdStore::ReadPackageRows(PsdPackage which) {
    ZipArchiveReader* package = Package(which);
    if (package == nullptr) return std::nullopt;

    std::vector<std::uint8_t> listBytes;
    if (package->ReadEntry(kModelListMember, listBytes)) {
        // A damaged list is the package's answer; it is not replaced by a scan.
        return ReadModelListRows(listBytes);
    }

    std::vector<ModelListEntry> rows = ScanPackage(*package);
    if (rows.empty()) return std::nullopt;

    std::vector<std::uint8_t> innerData;
    if (package->ReadEntry(kInnerDataMember, innerData) && !innerData.empty()) {
        rows.push_back(ModelListEntry{kInnerDataMember, kInnerDataMember, u"",
                                      kDefaultReleaseVersion, ByteChecksum(innerData)});
    }

    // The scanned rows, exactly as a stored list holding them reads.
    BinaryArchive archive;
    WriteModelList(rows, archive);
    return ReadModelListRows(archive.GetPacked());
}

std::vector<std::u16string> PsdStore::ListPsdMembers(ZipArchiveReader& package) {
    std::vector<std::u16string> members;
    for (std::u16string& name : package.ListEntryNames()) {
        const bool isPsd = name.find(u".psd") != std::u16string::npos ||
                           name.find(u".PSD") != std::u16string::npos;
        if (isPsd && name.find(u'/') == std::u16string::npos) members.push_back(std::move(name));
    }
    return members;
}

std::vector<ModelListEntry> PsdStore::ScanPackage(ZipArchiveReader& package) {
    const std::vector<std::u16string> members = ListPsdMembers(package);

    // The main package's extension capabilities enter every scanned row,
    // whichever package is scanned.
    std::int32_t extCapsChecksum = 0;
    std::vector<std::uint8_t> extCaps;
    ZipArchiveReader* mainPackage = MainPackage();
    if (mainPackage && mainPackage->ReadEntry(kExtCapsDataMember, extCaps)) {
        extCapsChecksum = ByteChecksum(extCaps);
    }

    std::vector<ModelListEntry> rows;
    for (const std::u16string& member : members) {
        std::vector<std::uint8_t> bytes;
        if (!package.ReadEntry(member, bytes)) continue;
        const std::unique_ptr<PsdDocument> document = PsdDocument::Create(bytes);
        if (!document) continue;

        const std::u16string releaseVersion = GetReleaseVersion(document.get());
        const std::int32_t checksum =
            static_cast<std::int32_t>(static_cast<std::uint32_t>(ByteChecksum(bytes)) +
                                      static_cast<std::uint32_t>(extCapsChecksum));

        for (const XmlElement& model : SelectXmlElements(*document, ModelsPath())) {
            const std::u16string id = model.GetAttribute(psd::kId).GetValue();
            for (std::u16string& cloneId : CollectCloneIds(*document, id)) {
                rows.push_back(
                    ModelListEntry{std::move(cloneId), member, u"", releaseVersion, checksum});
            }
            rows.push_back(ModelListEntry{id, member, u"", releaseVersion, checksum});
        }
    }
    return rows;
}

bool PsdStore::ReadModelList(const std::vector<std::uint8_t>& packed, PsdPackage package) {
    std::optional<std::vector<ModelListEntry>> rows = ReadModelListRows(packed);
    if (!rows) return false;
    EnterRows(*rows, package);
    return true;
}

void PsdStore::EnterRows(const std::vector<ModelListEntry>& rows, PsdPackage package) {
    for (const ModelListEntry& row : rows) {
        modelIds_.insert(row.modelId);
        if (!modelList_.contains(row.modelId))
            modelList_.emplace(row.modelId, ModelListRow{row, package});
    }
}

bool PsdStore::WriteModelList(const std::vector<ModelListEntry>& rows, BinaryArchive& archive) {
    archive.WriteInt32(static_cast<std::int32_t>(rows.size()));
    for (const ModelListEntry& row : rows) {
        archive.WriteString(row.modelId);
        archive.WriteString(row.psdMember);
        archive.WriteString(row.precompiledMember);
        archive.WriteString(row.releaseVersion);
        archive.WriteInt32(row.checksum);
    }
    return !rows.empty();
}

std::u16string PsdStore::GetReleaseVersion(const PsdDocument* document) {
    if (document != nullptr) {
        std::u16string rootPath = u"/";
        rootPath += psd::kPsd;
        const std::vector<XmlElement> roots = SelectXmlElements(*document, rootPath);
        if (!roots.empty()) {
            const XmlAttributeValue version = roots.front().GetAttribute(psd::kReleaseVersion);
            if (version.HasValue()) return version.GetValue();
        }
    }
    return kDefaultReleaseVersion;
}

std::vector<std::u16string> PsdStore::CollectCloneIds(const PsdDocument& document,
                                                      std::u16string_view modelId) {
    // /psd/model[@id='{id}']/clonemodel
    std::u16string path = ModelsPath();
    path += u"[@";
    path += psd::kId;
    path += u"=";
    path += XPathLiteral(modelId);
    path += u"]/";
    path += psd::kCloneModel;
    std::vector<std::u16string> cloneIds;
    for (const XmlElement& clone : SelectXmlElements(document, path)) {
        cloneIds.push_back(clone.GetAttribute(psd::kId).GetValue());
    }
    return cloneIds;
}

SpecFilterMap* PsdStore::GetSpecFilter() {
    ZipArchiveReader* mainPackage = specFilter_ ? nullptr : MainPackage();
    if (!mainPackage) return specFilter_.get();

    std::vector<std::uint8_t> bytes;
    if (mainPackage->ReadEntry(kSpecFilterMember, bytes) && !bytes.empty()) {
        auto filter = std::make_unique<SpecFilterMap>();
        if (filter->LoadPacked(bytes)) specFilter_ = std::move(filter);
    }
    if (!specFilter_ && mainPackage->ReadEntry(kInnerDataMember, bytes) && !bytes.empty()) {
        auto filter = std::make_unique<SpecFilterMap>();
        if (filter->LoadFromInnerData(bytes)) specFilter_ = std::move(filter);
    }
    return specFilter_.get();
}

namespace {

// The platform's shared-library suffix stands where the module's name has ".dll".
constexpr std::u16string_view kModuleSuffix = u".so";
constexpr std::u16string_view kPackageSuffix = u".psz";
constexpr std::u16string_view kCommonFolderName = u"_common";
constexpr std::u16string_view kExtensionPackageName = u"extbin.psz";

}  // namespace

std::u16string ModulePackagePath() {
    std::u16string path = GetModuleFilePath(ModuleHandle.load());
    const std::size_t suffix = path.rfind(kModuleSuffix);
    if (suffix != std::u16string::npos) path.replace(suffix, kModuleSuffix.size(), kPackageSuffix);
    return path;
}

std::u16string CommonDataFolder(std::u16string_view driverName) {
    std::u16string folder = GetPrinterDataFolder(driverName, u"");
    // Without a data folder there is nothing to name; "_common" alone would
    // be a path relative to whatever the working folder is.
    if (folder.empty()) return folder;
    folder += kCommonFolderName;
    return folder;
}

std::u16string ExtensionPackagePath(std::u16string_view driverName) {
    std::u16string path = CommonDataFolder(driverName);
    if (path.empty()) return path;
    path += u'/';
    path += kExtensionPackageName;
    return path;
}

}  // namespace capsdb
