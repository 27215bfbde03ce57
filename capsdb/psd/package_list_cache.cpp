/*
 * Keeps two process-wide lists behind one mutex: the model-list rows for each package key, and the
 * package files noted as holding no action document. Each store first removes any entry for the
 * same path (and, for rows, the same main path), then drops the front entry if eight remain, then
 * appends, so both vectors stay oldest first. Rows are handed out as shared const pointers, so a
 * caller keeps its rows after they are evicted.
 */
#include "capsdb/psd/package_list_cache.h"

#include <algorithm>
#include <mutex>
#include <utility>

namespace capsdb {

namespace {

// A process meets a main package, an extension package and now and then a
// package being exported or checked.
constexpr std::size_t kMaxKeptPackages = 8;

struct KeptRows {
    PackageListKey key;
    std::shared_ptr<const PackageRows> rows;
};

std::mutex& CacheMutex() {
    static std::mutex mutex;
    return mutex;
}

// Oldest first.
std::vector<KeptRows>& Kept() {
    static std::vector<KeptRows> kept;
    return kept;
}

struct PackageFile {
    std::u16string path;
    platform::FileIdentity identity;

    friend bool operator==(const PackageFile&, const PackageFile&) = default;
};

// Oldest first.
std::vector<PackageFile>& WithoutActionDocument() {
    static std::vector<PackageFile> files;
    return files;
}

}  // namespace

std::shared_ptr<const PackageRows> FindPackageRows(const PackageListKey& key) {
    std::lock_guard lock(CacheMutex());
    for (const KeptRows& kept : Kept())
        if (kept.key == key) return kept.rows;
    return nullptr;
}

void StorePackageRows(const PackageListKey& key, PackageRows rows) {
    auto shared = std::make_shared<const PackageRows>(std::move(rows));
    std::lock_guard lock(CacheMutex());
    std::vector<KeptRows>& kept = Kept();
    // Only paths are compared, not identities, so rows for a rewritten package replace its stale
    // rows instead of taking a second slot.
    std::erase_if(kept, [&key](const KeptRows& entry) {
        return entry.key.path == key.path && entry.key.mainPath == key.mainPath;
    });
    // With eight other paths kept, a ninth path drops the front entry, the least recently stored.
    if (kept.size() >= kMaxKeptPackages) kept.erase(kept.begin());
    kept.push_back(KeptRows{key, std::move(shared)});
}

bool IsKnownWithoutActionDocument(const std::u16string& path,
                                  const platform::FileIdentity& identity) {
    std::lock_guard lock(CacheMutex());
    // Path and identity must both match, so a rewritten file at the same path is not known.
    return std::ranges::find(WithoutActionDocument(), PackageFile{path, identity}) !=
           WithoutActionDocument().end();
}

void NoteWithoutActionDocument(const std::u16string& path, const platform::FileIdentity& identity) {
    std::lock_guard lock(CacheMutex());
    std::vector<PackageFile>& files = WithoutActionDocument();
    std::erase_if(files, [&path](const PackageFile& file) { return file.path == path; });
    if (files.size() >= kMaxKeptPackages) files.erase(files.begin());
    files.push_back(PackageFile{path, identity});
}

void ClearPackageRowsForTesting() {
    std::lock_guard lock(CacheMutex());
    Kept().clear();
    WithoutActionDocument().clear();
}

}  // namespace capsdb
