// BinaryArchive::SaveToStorage and BinaryArchive::LoadFromStorage (declared
// in capsdb/common/binary_archive.h): keeping a compiled form in the host's
// storage. They live in the host folder because they call HostStorage, which
// the common folder may not include.
#include <cstdint>
#include <string>
#include <vector>

#include "capsdb/common/binary_archive.h"
#include "capsdb/host/host_storage.h"

namespace capsdb {

void BinaryArchive::SaveToStorage(const HostStorage& storage, const std::string& name) const {
    const std::vector<std::uint8_t> packed = GetPacked();
    if (packed.empty()) return;
    storage.SetBinary(name, packed.data(), static_cast<std::uint32_t>(packed.size()));
}

bool BinaryArchive::LoadFromStorage(const HostStorage& storage, const std::string& name,
                                    std::uint32_t maxRawLength) {
    std::vector<std::uint8_t> packed;
    if (!storage.GetBinary(name, packed)) return false;
    return LoadPacked(packed, maxRawLength);
}

}  // namespace capsdb
