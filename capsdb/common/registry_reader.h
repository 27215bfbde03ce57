#pragma once
// Readers of values in the current user's registry. Each opens the key anew,
// reads and closes it; every failure (a missing key or value, a value of the
// wrong type, a key that does not open) answers false. None throws for any of
// these. The root argument is what the callers pass (the current user's
// hive); the key is opened under the current user's hive whatever it holds.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "capsdb/platform/registry.h"

namespace capsdb {

// A REG_DWORD value. False for an empty key path or a null value pointer, a
// key that does not open, a missing value or one that is not REG_DWORD. On
// false *value is not to be relied on: a value of another type of at most 4
// bytes has already been copied into it.
bool ReadUserRegistryDword(platform::RegistryRoot root, std::u16string_view keyPath,
                           std::u16string_view valueName, std::uint32_t* value);

// A REG_SZ value with data (REG_EXPAND_SZ and every other type answer false,
// as does a value of 0 bytes). The text is the data up to its first NUL; data
// without a terminator is read whole. On false value is left as it was.
bool ReadUserRegistryString(platform::RegistryRoot root, std::u16string_view keyPath,
                            std::u16string_view valueName, std::u16string& value);

// Appends the names of the key's values, in enumeration order and of any type
// (the unnamed default value gives an empty name), to names, which is not
// cleared first. True when names is non-empty afterwards; false for an empty
// key path or a key that does not open.
bool ListUserRegistryValueNames(platform::RegistryRoot root, std::u16string_view keyPath,
                                std::vector<std::u16string>& names);

}  // namespace capsdb
