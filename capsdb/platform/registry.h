#pragma once
// The current user's registry hive (HKEY_CURRENT_USER).
//
// Linux has no registry, so the hive is an in-process tree that lives for the
// process and starts empty. Keys are addressed by paths relative to the hive,
// components separated by backslashes ("Software\Policies\Example"); key names
// and value names compare case-insensitively (A-Z and a-z are the same), as
// the registry does, and keep the spelling they were created with. Each value
// has a type number and its data as bytes, stored the way the registry stores
// them: REG_SZ as UTF-16LE with its terminating NUL, REG_DWORD as 4
// little-endian bytes, and so on. Values of a key enumerate in the order they
// were first set; the unnamed default value has the empty name.
//
// Readers open a key with RegistryKey::OpenCurrentUser and ask it with the
// query operations below, which follow the registry's own contracts (buffer
// sizes in bytes or characters, "more data" when a buffer is too small).
// Tests fill the tree with the setters at the end of this header.
//
// Every function may be called from any thread; the tree is guarded by one
// lock, and each operation sees the tree as it is at that moment.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace capsdb::platform {

// A predefined root key, as the readers receive it. Only the current user's
// hive exists here; the readers open their keys under it whatever root they
// are given.
enum class RegistryRoot : std::uintptr_t {
    kCurrentUser = 0x80000001,
};

// Registry value types, with the registry's own numbers. Values of any other
// number can be stored and read back too.
enum RegistryType : std::uint32_t {
    kRegNone = 0,
    kRegSz = 1,
    kRegExpandSz = 2,
    kRegBinary = 3,
    kRegDword = 4,
    kRegMultiSz = 7,
    kRegQword = 11,
};

// Result codes of the registry operations, with the system's error numbers.
enum class RegistryStatus : std::int32_t {
    kSuccess = 0,
    kNotFound = 2,      // no such key or value
    kAccessDenied = 5,  // the key refuses to open (see SetRegistryKeyOpenFails)
    kInvalidParameter = 87,
    kBadPathName = 161,  // an empty component in a key path
    kMoreData = 234,     // the caller's buffer is too small
    kNoMoreItems = 259,  // enumeration index past the last value
};

// What RegistryKey::QueryInfo reports about a key.
struct RegistryKeyInfo {
    std::uint32_t subKeyCount = 0;
    std::uint32_t valueCount = 0;
    std::uint32_t maxValueNameLength = 0;  // characters, without terminator
    std::uint32_t maxValueDataLength = 0;  // bytes
};

// An open key of the current user's hive. It refers to the key by path: when
// the key is deleted while open, later queries answer kNotFound. Movable, not
// copyable; closed by its destructor or Close.
class RegistryKey {
public:
    RegistryKey() = default;
    RegistryKey(RegistryKey&& other) noexcept;
    RegistryKey& operator=(RegistryKey&& other) noexcept;
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;
    ~RegistryKey();

    // Opens the key at path under the current user's hive for reading; an empty
    // path opens the hive's root. One trailing backslash is accepted; any other
    // empty component gives kBadPathName. A missing key gives kNotFound, a key
    // marked to fail gives kAccessDenied. On failure key is left closed.
    static RegistryStatus OpenCurrentUser(std::u16string_view path, RegistryKey& key);

    bool IsOpen() const { return open_; }
    void Close();

    // Reads one value. type (may be null) receives the value's type. size must
    // not be null: on entry it holds the capacity of data in bytes, on return
    // the value's size in bytes. With a null data only the type and size are
    // reported. When data is not null and the value does not fit, the answer is
    // kMoreData and data is left untouched. A missing value gives kNotFound.
    RegistryStatus QueryValue(std::u16string_view valueName, std::uint32_t* type, void* data,
                              std::uint32_t* size) const;

    // The key's counts and longest value name and data.
    RegistryStatus QueryInfo(RegistryKeyInfo& info) const;

    // The name of the value at index (in enumeration order). nameLength must not
    // be null: on entry the capacity of name in characters including the
    // terminator, on return the name's length without terminator. The name is
    // written NUL-terminated; when it does not fit the answer is kMoreData and
    // nothing is written. type (may be null) receives the value's type. An index
    // past the last value gives kNoMoreItems.
    RegistryStatus EnumValueName(std::uint32_t index, char16_t* name, std::uint32_t* nameLength,
                                 std::uint32_t* type) const;

private:
    std::u16string path_;  // normalised: no trailing backslash
    bool open_ = false;
};

// ---- Setting up the hive (tests, and nothing at run time) ------------------

// Creates the key at path and every missing key above it; true on success
// (false for a path with an empty component).
bool CreateRegistryKey(std::u16string_view path);

// Sets a value, creating its key as needed. Replacing a value keeps its place
// in the enumeration order. False for a path with an empty component.
bool SetRegistryValue(std::u16string_view path, std::u16string_view valueName, std::uint32_t type,
                      std::string_view bytes);

// REG_SZ (or another string type) from text: UTF-16LE plus a terminating NUL.
bool SetRegistryString(std::u16string_view path, std::u16string_view valueName,
                       std::u16string_view text, std::uint32_t type = kRegSz);

// REG_DWORD from a number: 4 little-endian bytes.
bool SetRegistryDword(std::u16string_view path, std::u16string_view valueName, std::uint32_t value);

// Removes one value; false when there is none.
bool DeleteRegistryValue(std::u16string_view path, std::u16string_view valueName);

// Removes the key at path with everything below it; false when there is none.
bool DeleteRegistryKey(std::u16string_view path);

// Makes opening the key at path fail with kAccessDenied (or work again). The
// mark belongs to the path and holds whether or not the key exists.
void SetRegistryKeyOpenFails(std::u16string_view path, bool fails);

// Empties the hive and clears every open-failure mark.
void ResetRegistry();

}  // namespace capsdb::platform
