#include "capsdb/psd/psd_store.h"

#include <unordered_set>

#include "capsdb/host/host_services.h"
#include "capsdb/common/binary_archive.h"
#include "capsdb/common/creation_budget.h"
#include "capsdb/common/data_folder.h"
#include "capsdb/common/log_settings.h"
#include "capsdb/common/module_path.h"
#include "capsdb/platform/file_identity.h"
#include "capsdb/zip/zip_archive_reader.h"
#include "capsdb/xml/xml_parser_input.h"
#include "capsdb/psd/parsed_member_share.h"
#include "capsdb/psd/psd_assembly.h"
#include "capsdb/psd/psd_document.h"
#include "capsdb/psd/psd_element_index.h"
#include "capsdb/psd/psd_keywords.h"
#include "capsdb/psd/inner_data_filter.h"

namespace capsdb {

PsdModelElements::PsdModelElements(const PsdDocument& document) {
    const XmlDocument* tree = document.GetXmlDocument();
    if (tree == nullptr) return;
    // The clone list of the model element being walked; null for a model
    // element without a plain "id", whose clones no selection by id finds.
    std::vector<std::u16string>* clones = nullptr;
    tree->WalkElements([&](std::size_t depth, const XmlElementView& view) {
        if (depth == 0) return view.Is(psd::kPsd);
        if (depth == 1) {
            if (!view.Is(psd::kModel)) return false;
            ids_.push_back(PsdElement(view).GetText(psd::kId));
            const XmlAttributeValue plainId = view.GetAttribute(psd::kId);
            clones = plainId.HasValue() ? &clonesById_[plainId.GetValue()] : nullptr;
            return clones != nullptr;
        }
        if (view.Is(psd::kCloneModel)) clones->push_back(PsdElement(view).GetText(psd::kId));
        return false;
    });
}

const std::vector<std::u16string>& PsdModelElements::CloneIdsOf(std::u16string_view modelId) const {
    static const std::vector<std::u16string> kNone;
    const auto found = clonesById_.find(modelId);
    return found != clonesById_.end() ? found->second : kNone;
}

const std::u16string* PsdModelElements::CarrierOf(std::u16string_view name) const {
    if (!carriers_) {
        // Each id in document order, then its clone ids; the first element
        // that carries a name keeps it. An id met again carries nothing new.
        auto& carriers = carriers_.emplace();
        for (const std::u16string& id : ids_) {
            if (!carriers.emplace(id, &id).second && *carriers.at(id) == id) continue;
            for (const std::u16string& clone : CloneIdsOf(id)) carriers.emplace(clone, &id);
        }
    }
    const auto found = carriers_->find(name);
    return found != carriers_->end() ? found->second : nullptr;
}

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
    const std::size_t refusalsBefore = CreationBudget::RefusalsCurrent();
    PackageRows rows = ReadPackageRows(which);
    // Kept only for files that had settled before they were read and are
    // still the same files now, and when this creation's budget refused
    // nothing meanwhile: rows cut short by it are not the package's rows.
    if (key && CreationBudget::RefusalsCurrent() == refusalsBefore &&
        platform::IsSettled(key->identity, kPackageSettleSeconds) &&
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

    // A package's list, or the scan of its model documents, is work on the
    // whole package: it is read from the call's scan allowance, apart from
    // the call's own budget, grown by the share that each member it parses
    // earns for the text parsed of it (ParsedMemberShare), once that is
    // parsed. A package of many models is then scanned whole, and the model
    // a creation builds keeps its budget whatever the packages hold. The
    // scan's refusals count as the call's, so that rows it cut short are not
    // kept. What the package earned is this package's alone: what it leaves
    // unspent is not left for the other package's list.
    std::optional<CreationBudgetShare> share;
    std::optional<CreationBudgetScope> scanScope;
    std::optional<ParsedMemberShare> earned;
    if (CreationBudget* call = CreationBudget::Current()) {
        share.emplace(call->ExtensionScan(), CreationBudget::Allowance{});
        scanScope.emplace(call->ExtensionScan());
        earned.emplace(call->ExtensionScan());
    }

    std::vector<std::uint8_t> listBytes;
    if (package->ReadEntry(kModelListMember, listBytes)) {
        // A damaged list is the package's answer; it is not replaced by a scan.
        return ReadModelListRows(listBytes);
    }

    std::vector<ModelListEntry> rows = ScanPackage(*package);
    if (rows.empty()) return std::nullopt;

    const std::vector<std::uint8_t>* innerData = package->ReadEntryKept(kInnerDataMember);
    if (innerData != nullptr && !innerData->empty()) {
        rows.push_back(ModelListEntry{kInnerDataMember, kInnerDataMember, u"",
                                      kDefaultReleaseVersion, ByteChecksum(*innerData)});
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
    ZipArchiveReader* mainPackage = MainPackage();
    if (const std::vector<std::uint8_t>* extCaps =
            mainPackage ? mainPackage->ReadEntryKept(kExtCapsDataMember) : nullptr) {
        extCapsChecksum = ByteChecksum(*extCaps);
    }

    // One row per model id: a row whose id this package's scan already gave
    // is left out (the first row of an id is the one a list keeps). A list
    // keeps its first kMaxModelListRows rows, so the scan stops once it has
    // them; it stops too once the creation's budget refuses a member, as
    // every further member would be refused.
    //
    // A member that is no model document (it does not parse, or holds no
    // model element) and spent more than the share it earned (what the text
    // parsed of it bought, ParsedMemberShare) spent what the model documents
    // would have had: once the scan then meets the budget, the package is
    // answered as refused, without rows, whatever the order of its members,
    // rather than with the rows of the model documents that happened to
    // come first. The scan still ends within its allowance.
    std::vector<ModelListEntry> rows;
    std::unordered_set<std::u16string> idsGiven;
    const std::size_t refusalsBefore = CreationBudget::RefusalsCurrent();
    const auto full = [&rows] { return rows.size() >= kMaxModelListRows; };
    bool spentBeyondShare = false;
    CreationBudget* const scan = CreationBudget::Current();
    // Whether a member spent more than it earned: the scan has less left
    // of a kind after it, its earned share granted, than before it.
    const auto spentBeyondEarned = [](const CreationBudget::Allowance& before,
                                      const CreationBudget::Allowance& after) {
        return before.text > after.text || before.nodes > after.nodes ||
               before.inflated > after.inflated;
    };
    for (const std::u16string& member : members) {
        if (full() || CreationBudget::RefusalsCurrent() != refusalsBefore) break;
        const CreationBudget::Allowance leftBefore =
            scan != nullptr ? scan->LeftAllowance() : CreationBudget::Allowance{};
        // The member's share is granted once it is parsed, so that what is
        // left after it is what it spent beyond what it earned.
        ParsedMemberShare::Parse parse(package, member);
        const auto noModelDocument = [&] {
            parse.Finish();
            // One that the budget stopped may have been a model document.
            if (scan != nullptr && CreationBudget::RefusalsCurrent() == refusalsBefore &&
                spentBeyondEarned(leftBefore, scan->LeftAllowance()))
                spentBeyondShare = true;
        };
        // The inner data and the extension capabilities, which the call
        // reads again, are read once and kept.
        const bool readAgain = member == kInnerDataMember || member == kExtCapsDataMember;
        const std::vector<std::uint8_t>* read =
            readAgain ? package.ReadEntryKept(member, kMaxXmlInputBytes)
                      : package.ReadEntryBuffered(member, kMaxXmlInputBytes);
        if (read == nullptr) {
            noModelDocument();
            continue;
        }
        const std::vector<std::uint8_t>& bytes = *read;
        // Only the elements and their attributes are read: no tree.
        const std::unique_ptr<PsdDocument> document = PsdDocument::CreateReadOnly(bytes);
        parse.Finish();
        if (!document) {
            noModelDocument();
            continue;
        }

        const std::u16string releaseVersion = GetReleaseVersion(document.get());
        const std::int32_t checksum =
            static_cast<std::int32_t>(static_cast<std::uint32_t>(ByteChecksum(bytes)) +
                                      static_cast<std::uint32_t>(extCapsChecksum));
        const auto addRow = [&](const std::u16string& id) {
            if (!full() && idsGiven.insert(id).second)
                rows.push_back(ModelListEntry{id, member, u"", releaseVersion, checksum});
        };

        // A model id met again gives the rows it gave the first time, which
        // are passed over: only its first element's rows are kept.
        const PsdModelElements models(*document);
        std::unordered_set<std::u16string_view> idsDone;
        for (const std::u16string& id : models.Ids()) {
            if (full()) break;
            if (!idsDone.insert(id).second) continue;
            for (const std::u16string& cloneId : models.CloneIdsOf(id)) addRow(cloneId);
            addRow(id);
        }
        if (models.Ids().empty()) noModelDocument();
    }
    if (spentBeyondShare && CreationBudget::RefusalsCurrent() != refusalsBefore) return {};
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
    const XmlDocument* tree = document != nullptr ? document->GetXmlDocument() : nullptr;
    std::u16string releaseVersion = kDefaultReleaseVersion;
    if (tree == nullptr) return releaseVersion;
    // What /psd selects: the root, when it is "psd" in no namespace; read in
    // a walk, which a read-only document answers too.
    tree->WalkElements([&](std::size_t, const XmlElementView& view) {
        if (view.Is(psd::kPsd)) {
            XmlAttributeValue version = PsdElement(view).GetAttribute(psd::kReleaseVersion);
            if (version.HasValue()) releaseVersion = version.GetValue();
        }
        return false;  // the root only
    });
    return releaseVersion;
}

std::vector<std::u16string> PsdStore::CollectCloneIds(const PsdDocument& document,
                                                      std::u16string_view modelId) {
    return PsdModelElements(document).CloneIdsOf(modelId);
}

SpecFilterMap* PsdStore::GetSpecFilter() {
    ZipArchiveReader* mainPackage = specFilter_ ? nullptr : MainPackage();
    if (!mainPackage) return specFilter_.get();

    const std::vector<std::uint8_t>* bytes = mainPackage->ReadEntryBuffered(kSpecFilterMember);
    if (bytes != nullptr && !bytes->empty()) {
        auto filter = std::make_unique<SpecFilterMap>();
        if (filter->LoadPacked(*bytes)) specFilter_ = std::move(filter);
    }
    if (!specFilter_) bytes = mainPackage->ReadEntryKept(kInnerDataMember);
    if (!specFilter_ && bytes != nullptr && !bytes->empty()) {
        auto filter = std::make_unique<SpecFilterMap>();
        const ParsedMemberShare::Parse parse(*mainPackage, kInnerDataMember);
        if (filter->LoadFromInnerData(*bytes)) specFilter_ = std::move(filter);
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
