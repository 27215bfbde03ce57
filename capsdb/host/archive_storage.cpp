/*
 * Moves a BinaryArchive to and from host storage. Saving packs the archive and hands the bytes to
 * SetBinary, and loading fetches them with GetBinary and unpacks them with LoadPacked.
 */
#include "capsdb/host/archive_storage.h"

#include <cstdint>
#include <vector>

#include "capsdb/common/binary_archive.h"
#include "capsdb/host/host_storage.h"

namespace capsdb {

void SaveArchiveToStorage(const BinaryArchive& archive, const HostStorage& storage,
                          const std::string& name) {
    const std::vector<std::uint8_t> packed = archive.GetPacked();
    // Returning here keeps any value stored earlier under name.
    if (packed.empty()) return;
    storage.SetBinary(name, packed.data(), static_cast<std::uint32_t>(packed.size()));
}

bool LoadArchiveFromStorage(BinaryArchive& archive, const HostStorage& storage,
                            const std::string& name, std::uint32_t maxRawLength) {
    std::vector<std::uint8_t> packed;
    if (!storage.GetBinary(name, packed)) return false;
    return archive.LoadPacked(packed, maxRawLength);
}

}  // namespace capsdb
