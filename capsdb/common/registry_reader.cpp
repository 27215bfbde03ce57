/*
 * Reads DWORD and string values, and lists value names, from the current user's registry through
 * the platform layer's RegistryKey. Each reader checks its arguments, opens the key with
 * OpenUserKey and queries it; the key object ends when it goes out of scope. The string reader
 * first asks for the data size, then reads into a zero-filled buffer. The name lister sizes one
 * buffer from the key's longest value name and enumerates by index until a call does not succeed.
 */
#include "capsdb/common/registry_reader.h"

#include <algorithm>

namespace capsdb {
namespace {

// Opens the key for reading under the current user's hive.
bool OpenUserKey(std::u16string_view keyPath, platform::RegistryKey& key) {
    // Success needs both a success status and a key that reports itself open.
    return platform::RegistryKey::OpenCurrentUser(keyPath, key) ==
               platform::RegistryStatus::kSuccess &&
           key.IsOpen();
}

}  // namespace

bool ReadUserRegistryDword(platform::RegistryRoot /*root*/, std::u16string_view keyPath,
                           std::u16string_view valueName, std::uint32_t* value) {
    try {
        if (keyPath.empty() || value == nullptr) return false;
        platform::RegistryKey key;
        if (!OpenUserKey(keyPath, key)) return false;
        std::uint32_t type = platform::kRegNone;
        // The size in bytes tells the query that value holds four bytes.
        std::uint32_t size = sizeof(std::uint32_t);
        const platform::RegistryStatus status = key.QueryValue(valueName, &type, value, &size);
        return status == platform::RegistryStatus::kSuccess && type == platform::kRegDword;
    } catch (...) {
        return false;
    }
}

bool ReadUserRegistryString(platform::RegistryRoot /*root*/, std::u16string_view keyPath,
                            std::u16string_view valueName, std::u16string& value) {
    try {
        if (keyPath.empty()) return false;
        platform::RegistryKey key;
        if (!OpenUserKey(keyPath, key)) return false;
        std::uint32_t type = platform::kRegNone;
        // This first query has no data buffer and only reports the type and the byte size.
        std::uint32_t size = 0;
        if (key.QueryValue(valueName, &type, nullptr, &size) !=
                platform::RegistryStatus::kSuccess ||
            type != platform::kRegSz || size == 0) {
            return false;
        }
        // Room for the data and two more characters, zero-filled, so that data
        // without a terminator (or of an odd byte count) still ends in a NUL.
        std::u16string buffer(static_cast<std::size_t>(size) + 2, u'\0');
        if (key.QueryValue(valueName, &type, buffer.data(), &size) !=
            platform::RegistryStatus::kSuccess) {
            return false;
        }
        value.assign(buffer.c_str());
        return true;
    } catch (...) {
        return false;
    }
}

bool ListUserRegistryValueNames(platform::RegistryRoot /*root*/, std::u16string_view keyPath,
                                std::vector<std::u16string>& names) {
    try {
        if (keyPath.empty()) return false;
        platform::RegistryKey key;
        if (!OpenUserKey(keyPath, key)) return false;
        platform::RegistryKeyInfo info;
        if (key.QueryInfo(info) != platform::RegistryStatus::kSuccess) return false;
        const std::size_t capacity = 2 * static_cast<std::size_t>(info.maxValueNameLength) + 2;
        std::u16string buffer(capacity, u'\0');
        for (std::uint32_t index = 0;; ++index) {
            // Cleared before each call so that a short name is not followed by what is left of a
            // longer one; c_str then reads up to the first NUL.
            std::fill(buffer.begin(), buffer.end(), u'\0');
            // Reset on every pass, because it is passed by pointer and the call may change it.
            auto length = static_cast<std::uint32_t>(capacity);
            if (key.EnumValueName(index, buffer.data(), &length, nullptr) !=
                platform::RegistryStatus::kSuccess) {
                // Any call that does not succeed stops the loop, whether it is the end of the
                // values or an error, and keeps the names read so far.
                break;
            }
            names.emplace_back(buffer.c_str());
        }
        return !names.empty();
    } catch (...) {
        return false;
    }
}

}  // namespace capsdb
