#include "capsdb/api/package_maintenance.h"

#include <memory>
#include <optional>

#include "capsdb/host/host_services.h"
#include "capsdb/host/host_storage.h"
#include "capsdb/common/creation_budget.h"
#include "capsdb/common/file_operations.h"
#include "capsdb/common/log_settings.h"
#include "capsdb/common/text_operations.h"
#include "capsdb/platform/file_identity.h"
#include "capsdb/platform/file_system.h"
#include "capsdb/platform/named_mutex.h"
#include "capsdb/platform/path.h"
#include "capsdb/zip/zip_archive_reader.h"
#include "capsdb/psd/parsed_member_share.h"
#include "capsdb/psd/precompiled_export.h"
#include "capsdb/psd/psd_assembly.h"
#include "capsdb/psd/psd_store.h"

namespace capsdb {
namespace {

// A file in the driver's "_common" folder; empty when there is no data
// folder, so that nothing is written relative to an unknown place.
std::u16string CommonFolderFile(std::u16string_view driverName, std::u16string_view fileName) {
    const std::u16string folder = CommonDataFolder(driverName);
    if (folder.empty()) return folder;
    return platform::JoinPath(folder, fileName);
}

// The path of the file as it is stored: the path itself when it exists as
// written, else the folder's entry whose name equals the path's last
// component in lower case (the file that FileExistsExactName found), so that
// the package opens on a file system that tells letter case apart.
std::u16string StoredFilePath(const std::u16string& path) {
    if (platform::PathExists(platform::NativePath(path))) return path;
    const std::size_t slash = path.rfind(u'/');
    const std::u16string folder = slash == std::u16string::npos ? u"." : path.substr(0, slash + 1);
    const std::u16string wanted =
        LowerCase(slash == std::u16string::npos ? path : path.substr(slash + 1));
    const std::optional<std::string> found = platform::FindFolderEntry(
        platform::NativePath(folder),
        [&](std::string_view name) { return LowerCase(platform::WidePath(name)) == wanted; });
    if (!found) return path;
    return (slash == std::u16string::npos ? std::u16string() : path.substr(0, slash + 1)) +
           platform::WidePath(*found);
}

// Holds a path's named mutex (the one the locked file operations take for
// that path) from construction to destruction. The mutex is recursive within
// the thread, so the locked file operations may take it again meanwhile.
class PathMutexHold {
public:
    explicit PathMutexHold(std::u16string_view path)
        : mutex_(CreatePathMutex(BackslashesToSlashes(path))) {
        // A holder that died counts as released: the wait then succeeds too.
        held_ = mutex_ && mutex_->Wait(platform::kWaitInfinite) == platform::WaitResult::Acquired;
    }
    ~PathMutexHold() {
        if (held_) mutex_->Release();
    }
    PathMutexHold(const PathMutexHold&) = delete;
    PathMutexHold& operator=(const PathMutexHold&) = delete;

    bool Held() const { return held_; }

private:
    std::unique_ptr<platform::NamedMutex> mutex_;
    bool held_ = false;
};

}  // namespace

int UpdateSsdPackage(const char16_t* mainPackagePath, const char16_t* extensionPackagePath,
                     const char16_t* outputPath, bool fromExtension) {
    if (outputPath == nullptr) return 0;
    const std::u16string mainPath = mainPackagePath != nullptr ? mainPackagePath : u"";
    const std::u16string extensionPath =
        extensionPackagePath != nullptr ? extensionPackagePath : u"";
    // The call works on whole packages: the store's lists, every member
    // read and every model built charge one budget (the caller's, when it
    // has one), whose allowance is a creation's plus the share that the
    // members it parses earn for the text parsed of them, each once it is
    // parsed (ParsedMemberShare). The lists are read from the scans'
    // allowance (with what each package's members earn there, PsdStore);
    // the models are then built from a creation's allowance and what the
    // export's own parses earn: the model documents the lists name, the
    // inner data, the extension capabilities, the patches and the check
    // members. A member that does not parse, however large, buys nothing.
    // A package of many models pays for its models, and work out of
    // proportion to what the packages hold meets the budget. A call during
    // which the budget refused anything writes nothing: what it would write
    // was cut short.
    CreationBudgetRoot budget;
    const std::size_t refusalsBefore = budget.Budget().Refusals();
    // Adapters without a host: no driver or printer name, no host cache.
    HostServices services{std::u16string(kNoHostLoginName)};
    const HostStorage storage;
    std::unique_ptr<PsdStore> store = PsdStore::Create(&services, storage, mainPath, extensionPath);
    if (!store || budget.Budget().Refusals() != refusalsBefore) return 0;
    std::optional<ParsedMemberShare> earned;
    if (budget.Owns()) earned.emplace(budget.Budget());
    // The package is written to a new file beside the output, which replaces
    // the output only once the export is complete: a failed export leaves
    // the file at the output path as it was.
    const std::string output = platform::NativePath(outputPath);
    if (output.empty()) return 0;
    const std::string replacement = platform::CreateReplacementFile(output);
    if (replacement.empty()) return 0;
    const bool written = ExportPrecompiled(*store, platform::WidePath(replacement), fromExtension);
    store.reset();
    if (!written) {
        platform::DeleteFile(replacement);
        return 0;
    }
    return platform::CommitReplacementFile(replacement, output) ? 1 : 0;
}

int UpdateExtensionPackage(const char16_t* rawPath, const char16_t* driverName) {
    LoadLogSettings();
    if (driverName == nullptr) return 0;
    const std::u16string driver(driverName);
    const std::u16string raw = rawPath != nullptr
                                   ? std::u16string(rawPath)
                                   : CommonFolderFile(driver, kRawExtensionPackageFile);
    const std::u16string extensionPath = ExtensionPackagePath(driver);

    // The existence test and the removal answer false both when they find
    // nothing and when they cannot have their path's mutex; the mutex is taken
    // here first so that an update that could not look answers that it did
    // nothing.
    bool rawFound = false;
    if (!raw.empty()) {
        const PathMutexHold rawHold(raw);
        if (!rawHold.Held()) return 0;
        rawFound = FileExistsExactName(raw);
    }
    if (!rawFound) {
        // No raw package: no compiled one either. Whether there was one to
        // remove does not matter.
        if (extensionPath.empty()) return 1;
        const PathMutexHold extensionHold(extensionPath);
        if (!extensionHold.Held()) return 0;
        DeleteFileLocked(extensionPath);
        return 1;
    }

    const std::u16string temporaryPath = CommonFolderFile(driver, kTemporaryExtensionPackageFile);
    if (temporaryPath.empty() || extensionPath.empty()) return 0;
    // Another process updating this driver waits here until the package it
    // would overwrite has been copied and removed.
    const PathMutexHold hold(temporaryPath);
    if (!hold.Held()) return 0;

    const std::u16string mainPath = ModulePackagePath();
    const std::u16string storedRaw = StoredFilePath(raw);
    if (UpdateSsdPackage(mainPath.c_str(), storedRaw.c_str(), temporaryPath.c_str(), true) != 1) {
        // The old extension package stays; the temporary one is left as the
        // export left it.
        return 0;
    }
    const bool replaced = CopyFileLocked(temporaryPath, extensionPath);
    // A temporary package that stays behind does no harm: the next update
    // writes it anew.
    DeleteFileLocked(temporaryPath);
    return replaced ? 1 : 0;
}

int UpdatePrecompiledPackage(const char16_t* packagePath, const char16_t* outputPath) {
    LoadLogSettings();
    if (outputPath == nullptr) return 0;
    return UpdateSsdPackage(packagePath, nullptr, outputPath, false);
}

}  // namespace capsdb
