#pragma once
// PsdStore: the short-lived view of the PSD packages through which a model is
// built or a package exported. Opening a store reads the model list of the
// main package (beside the module) and of the extension package (in the
// driver's data folder), or takes the lists kept from an earlier store while
// the package files are unchanged; a package itself is opened when something
// is first read from it. The store is used once and deleted, which closes the
// packages.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "capsdb/host/host_storage.h"
#include "capsdb/platform/file_identity.h"
#include "capsdb/psd/model_list.h"
#include "capsdb/psd/package_list_cache.h"

namespace capsdb {

class BinaryArchive;
class CapsModel;
class ExtCapsDocument;
class HostServices;
class PsdDocument;
class SpecFilterMap;
class XmlElementView;
class ZipArchiveReader;
struct ModelIdentity;

// The "model" children of a model document's root and the "id" of each of
// their "clonemodel" children, read in one walk over the document, with the
// clone ids grouped by model id: what /psd/model and
// /psd/model[@id='{id}']/clonemodel select, without an evaluation per id.
class PsdModelElements {
public:
    explicit PsdModelElements(const PsdDocument& document);

    // The "id" of each model element in document order, as the element
    // reads it (the first "id" in any namespace); empty when it has none.
    const std::vector<std::u16string>& Ids() const { return ids_; }
    // The "id" of each "clonemodel" child, in document order, of every model
    // element whose "id" (the one in no namespace, as [@id='{id}'] compares
    // it) is present and equals `modelId`; an element without "id" gives an
    // empty text.
    const std::vector<std::u16string>& CloneIdsOf(std::u16string_view modelId) const;
    // The id of the first model element, in document order, whose id or one
    // of whose clone ids (CloneIdsOf its id) is `name`; null when none is.
    // Answered from an index made at the first call.
    const std::u16string* CarrierOf(std::u16string_view name) const;

private:
    std::vector<std::u16string> ids_;
    std::map<std::u16string, std::vector<std::u16string>, std::less<>> clonesById_;
    mutable std::optional<std::unordered_map<std::u16string_view, const std::u16string*>> carriers_;
};

// Which of a store's two packages something comes from.
enum class PsdPackage { Main, Extension };

// A model-list row together with the package whose list supplied it.
struct ModelListRow {
    ModelListEntry entry;
    PsdPackage package = PsdPackage::Main;

    friend bool operator==(const ModelListRow&, const ModelListRow&) = default;
};

class PsdStore {
public:
    // Model id to row, ordered by UTF-16 code units.
    using ModelListMap = std::map<std::u16string, ModelListRow, std::less<>>;
    using ModelIdSet = std::set<std::u16string, std::less<>>;

    // Loads the model lists of the packages at the two paths. Null when the
    // main package cannot be opened, `services` is null, the main package
    // yields no model list, or anything fails while opening. The extension
    // package may be missing; an empty path counts as missing.
    // The store keeps its own copy of `storage` and borrows `services`.
    static std::unique_ptr<PsdStore> Create(HostServices* services, const HostStorage& storage,
                                            std::u16string_view mainPackagePath,
                                            std::u16string_view extensionPackagePath);

    PsdStore(const PsdStore&) = delete;
    PsdStore& operator=(const PsdStore&) = delete;
    // Closes both packages and deletes the spec filter.
    virtual ~PsdStore();

    // ---- The model list ----------------------------------------------------

    // Every row, in id order. Of two rows with one id, the main package's
    // (or, within one list, the first) is kept.
    const ModelListMap& ModelList() const { return modelList_; }
    // The row of exactly this id, or null.
    const ModelListRow* FindModel(std::u16string_view modelId) const;
    // Every id read from either list, and the ids added with AddModelId.
    const ModelIdSet& ModelIds() const { return modelIds_; }
    void AddModelId(std::u16string modelId);

    // ---- Packages and host adapters ------------------------------------------

    // The main package, opened on first use; null only when its file has
    // gone or been replaced since the store read its list.
    ZipArchiveReader* MainPackage() const { return Package(PsdPackage::Main); }
    // The extension package; null when it is missing or no ZIP archive.
    ZipArchiveReader* ExtensionPackage() const { return Package(PsdPackage::Extension); }
    ZipArchiveReader* Package(PsdPackage which) const;
    // Never null in an open store.
    HostServices* Services() const { return services_; }
    const HostStorage& Storage() const { return storage_; }

    // ---- Spec filter ------------------------------------------------------------

    // The spec filter of the main package, made on first request from its
    // "specfilter.dat", else from its "innerdata.psd"; null when neither
    // gives one (the next request tries again). The store owns it.
    SpecFilterMap* GetSpecFilter();

    // ---- The list format ----------------------------------------------------

    // Enters the rows of a packed model list as rows of `package`: a row only
    // under an id not yet in the list, every id into the set of ids. False
    // (nothing entered) when the bytes give no list.
    bool ReadModelList(const std::vector<std::uint8_t>& packed, PsdPackage package);

    // Appends the list form of `rows` to `archive`: the row count, then each
    // row's four texts and checksum. False when there are no rows (the count
    // 0 has been written then).
    static bool WriteModelList(const std::vector<ModelListEntry>& rows, BinaryArchive& archive);

    // The rows that the package's model documents define: for each top-level
    // member whose name contains ".psd" and that is a PSD document, in listed
    // order, and each of its "model" elements in document order, one row per
    // clone id and then one for the model id, all naming the member, its
    // release version and its byte sum plus that of the main package's
    // "extcapsdata.psd".
    std::vector<ModelListEntry> ScanPackage(ZipArchiveReader& package);

    // ---- Building a model from its PSD documents (psd_assembly.cpp) --------------

    // Builds the model `modelName` from its PSD documents: the
    // row's PSD member, the main package's "innerdata.psd", the plug-in
    // patches and "extcapsdata.psd" replace rules of the main package, read
    // by CapsModel::BuildFromPsd with the row's modified flag and, for a row
    // of the extension package, the spec filter. Null on any failure (a name
    // not in the model list, an unreadable member, a document that fails its
    // root check, a missing or empty "innerdata.psd", a name that no model
    // element or clone model carries, an empty model id, a model the loader
    // does not make). Fills `identity` and sets `checksum` to the row's
    // checksum. Exceptions from the loader (a default that expands to
    // nothing, an allocation failure) pass to the caller.
    std::unique_ptr<CapsModel> ParseModel(std::u16string_view modelName, ModelIdentity& identity,
                                          std::int32_t& checksum);

    // The documents that models are built from, each read and parsed once
    // however many models are built from it (see ParsedDocuments below).
    class ParsedDocuments;
    // ParseModel, from the documents `parsed` holds, reading and parsing
    // those it does not hold yet. Each model comes out as ParseModel alone
    // would build it.
    std::unique_ptr<CapsModel> ParseModel(std::u16string_view modelName, ParsedDocuments& parsed,
                                          ModelIdentity& identity, std::int32_t& checksum);

    // ---- Readers of model documents -------------------------------------------

    // The "release_version" of the document's /psd element; "1.0" when it
    // has none and for a null document.
    static std::u16string GetReleaseVersion(const PsdDocument* document);

    // The "id" of each "clonemodel" element of the model `modelId`, in
    // document order; an element without "id" gives an empty text.
    static std::vector<std::u16string> CollectCloneIds(const PsdDocument& document,
                                                       std::u16string_view modelId);

private:
    PsdStore(HostServices* services, const HostStorage& storage);

    // A package as the store knows it: its path, the identity of the file
    // that its kept rows were read from (none when the store read them
    // itself), and the reader once it has been opened.
    struct OpenedPackage {
        std::u16string path;
        std::optional<platform::FileIdentity> identity;
        std::unique_ptr<ZipArchiveReader> reader;
        bool tried = false;
    };

    bool LoadModelList();
    bool LoadPackageList(PsdPackage which);
    // The package's rows, read with the package's share of the call's scan
    // budget.
    PackageRows ReadPackageRows(PsdPackage which);
    void EnterRows(const std::vector<ModelListEntry>& rows, PsdPackage package);
    static std::vector<std::u16string> ListPsdMembers(ZipArchiveReader& package);

    mutable OpenedPackage mainPackage_;
    mutable OpenedPackage extensionPackage_;
    // The main package file's identity when its list was loaded; extension
    // rows scanned with its checksum are kept under it.
    std::optional<platform::FileIdentity> mainIdentity_;
    HostServices* services_ = nullptr;
    HostStorage storage_;
    std::unique_ptr<SpecFilterMap> specFilter_;
    ModelListMap modelList_;
    ModelIdSet modelIds_;
};

// The main package's path: this module's file path with the last occurrence
// of the shared-library suffix (".so", in exactly that case) replaced by
// ".psz". A path without it is returned unchanged.
std::u16string ModulePackagePath();

// The "_common" folder inside the driver's data folder, without a trailing
// separator.
std::u16string CommonDataFolder(std::u16string_view driverName);

// CommonDataFolder(driverName) + "/extbin.psz".
std::u16string ExtensionPackagePath(std::u16string_view driverName);

}  // namespace capsdb
