#include "capsdb/api/host_storage.h"

#include "capsdb/common/text_conversions.h"

namespace capsdb {

HostStorage::HostStorage(const HostCallbacks* callbacks) {
    if (callbacks != nullptr) {
        context_ = callbacks->context;
        setData_ = callbacks->setData;
        getData_ = callbacks->getData;
    }
}

HostStorage::~HostStorage() = default;

bool HostStorage::GetBinary(const std::string& name, std::vector<std::uint8_t>& out) const {
    if (getData_ == nullptr)
        return false;
    const std::u16string wideName = ThreadCodePageToWide(name);

    // First ask for the size only.
    std::uint32_t needed = 0;
    const bool sized = getData_(context_, wideName.c_str(), nullptr, 0, &needed) == 1;
    if (needed == 0)
        return sized;

    // Then for the bytes; the vector keeps the first answer's size whatever
    // the second call reports.
    out.assign(needed, 0);
    const std::uint32_t size = needed;
    return getData_(context_, wideName.c_str(), out.data(), size, &needed) == 1;
}

bool HostStorage::SetBinary(const std::string& name, const void* data, std::uint32_t size) const {
    if (data == nullptr || setData_ == nullptr)
        return false;
    const std::u16string wideName = ThreadCodePageToWide(name);
    return setData_(context_, wideName.c_str(), data, size) == 1;
}

}  // namespace capsdb
