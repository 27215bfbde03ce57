#pragma once
// The model-list rows that packages gave, kept for the process so that every
// object created after the first does not open its packages again and scan
// their model documents. A package file is known by its path and identity
// (device, inode, size, modification time to the nanosecond): a package that
// is replaced or rewritten is a different file and is read anew. Nothing here
// keeps a file open.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capsdb/platform/file_identity.h"
#include "capsdb/psd/model_list.h"

namespace capsdb {

// A package's rows; nullopt when the package gave no list.
using PackageRows = std::optional<std::vector<ModelListEntry>>;

// The files a package's rows were read from. Rows that a scan builds carry
// the main package's "extcapsdata.psd" checksum, so an extension package's
// rows depend on the main package as well.
struct PackageListKey {
    std::u16string path;
    platform::FileIdentity identity;
    std::u16string mainPath;
    platform::FileIdentity mainIdentity;

    friend bool operator==(const PackageListKey&, const PackageListKey&) = default;
};

// How long a package file must have been unchanged before its rows are kept:
// more than the coarsest clock tick that file systems stamp files with.
inline constexpr std::int64_t kPackageSettleSeconds = 2;

// The rows kept for exactly this key, or null.
std::shared_ptr<const PackageRows> FindPackageRows(const PackageListKey& key);

// Keeps the rows under the key, in place of any rows kept for the same two
// paths before. A bounded number of packages is kept; the least recently
// stored goes first.
void StorePackageRows(const PackageListKey& key, PackageRows rows);

// Whether this package file (path and identity) is known to hold no usable
// item-action document, so that objects created after the first do not open
// the package again only to find none.
bool IsKnownWithoutActionDocument(const std::u16string& path,
                                  const platform::FileIdentity& identity);
// Notes that the package file holds no usable item-action document (a
// bounded number of files, the least recently noted going first).
void NoteWithoutActionDocument(const std::u16string& path, const platform::FileIdentity& identity);

// Forgets every kept list and every noted file (tests).
void ClearPackageRowsForTesting();

}  // namespace capsdb
