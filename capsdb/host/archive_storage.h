#pragma once
// Keeping a compiled form in the host's storage: a BinaryArchive stored and
// read back in its packed form under a value name.
#include <cstdint>
#include <string>

#include "capsdb/common/binary_archive.h"

namespace capsdb {

class HostStorage;

// Stores the packed form of `archive` under `name`; nothing is stored for an
// empty archive or a failed packing. The host's answer is not reported.
void SaveArchiveToStorage(const BinaryArchive& archive, const HostStorage& storage,
                          const std::string& name);

// Reads the packed value `name` into `archive`; on success the archive's read
// limit becomes the size of the unpacked data. False when the host delivers
// nothing or the value does not unpack (a stated raw length above
// maxRawLength included).
bool LoadArchiveFromStorage(BinaryArchive& archive, const HostStorage& storage,
                            const std::string& name,
                            std::uint32_t maxRawLength = BinaryArchive::kMaxRawLength);

}  // namespace capsdb
