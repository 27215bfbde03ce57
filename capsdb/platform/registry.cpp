/*
 * Keeps one process-wide tree of keys behind a single mutex. A path is split at backslashes into
 * components, each folded to lower-case ASCII, and walked from the root through each key's map of
 * sub-keys. Values live in a per-key vector and are found by a case-insensitive linear scan. A
 * RegistryKey stores only its path and looks the key up again under the lock on every query, so a
 * key deleted after opening answers kNotFound. The setters create missing keys on the way. A
 * separate set of folded paths makes opening those paths fail.
 */
#include "capsdb/platform/registry.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace capsdb::platform {
namespace {

// Key and value names compare with A-Z folded to a-z.
char16_t FoldUnit(char16_t unit) {
    // Only ASCII A-Z are folded; every other unit, including non-ASCII letters, is compared
    // exactly.
    return (unit >= u'A' && unit <= u'Z') ? static_cast<char16_t>(unit - u'A' + u'a') : unit;
}

std::u16string Fold(std::u16string_view text) {
    std::u16string folded(text);
    std::transform(folded.begin(), folded.end(), folded.begin(), FoldUnit);
    return folded;
}

// Compares without allocating, unlike Fold; strings of different length never match.
bool SameName(std::u16string_view a, std::u16string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](char16_t x, char16_t y) { return FoldUnit(x) == FoldUnit(y); });
}

// The data is kept as raw bytes in a std::string; the type may be any number, not only those of
// RegistryType.
struct Value {
    std::u16string name;
    std::uint32_t type = kRegNone;
    std::string data;
};

// The map is keyed by the folded name, so lookups ignore case, while name keeps the spelling of
// the call that created the key.
struct Key {
    std::u16string name;                                     // spelling at creation
    std::map<std::u16string, std::unique_ptr<Key>> subKeys;  // by folded name
    std::vector<Value> values;                               // enumeration order

    Value* FindValue(std::u16string_view valueName) {
        for (Value& value : values) {
            if (SameName(value.name, valueName)) return &value;
        }
        return nullptr;
    }
};

// The one mutex guards both the tree and the failure marks; every public function takes it for the
// whole operation.
struct Hive {
    std::mutex mutex;
    Key root;
    std::set<std::u16string> failingPaths;  // folded, normalised paths
};

// A function-local static: built on first use and kept for the life of the process.
Hive& TheHive() {
    static Hive hive;
    return hive;
}

// The components of a key path; nullopt when one is empty (a single trailing
// backslash is allowed). An empty path has no components: the root.
std::optional<std::vector<std::u16string_view>> SplitPath(std::u16string_view path) {
    // The views point into the caller's text, so they are valid only while that text is.
    std::vector<std::u16string_view> parts;
    // This test comes before the trim. A lone "\" becomes empty after the trim and then fails as
    // an empty component. Example: "Software\Policies\" gives {"Software", "Policies"}, and "a\\b"
    // gives nullopt.
    if (path.empty()) return parts;
    if (path.back() == u'\\') path.remove_suffix(1);
    std::size_t start = 0;
    while (true) {
        std::size_t end = path.find(u'\\', start);
        std::u16string_view part = path.substr(
            start, end == std::u16string_view::npos ? std::u16string_view::npos : end - start);
        if (part.empty()) return std::nullopt;
        parts.push_back(part);
        if (end == std::u16string_view::npos) break;
        start = end + 1;
    }
    return parts;
}

// Builds the key of the failure set, so that spelling and a trailing backslash do not matter.
// Example: "Software\Foo\" and "SOFTWARE\foo" both give "software\foo".
std::u16string JoinFolded(const std::vector<std::u16string_view>& parts) {
    std::u16string joined;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i != 0) joined += u'\\';
        joined += Fold(parts[i]);
    }
    return joined;
}

// The key at the path, or null. Called with the hive's lock held.
Key* FindKey(Hive& hive, std::u16string_view path) {
    // Resolves a path that is not valid, such as "a\\b", to null, the same as a missing key.
    auto parts = SplitPath(path);
    if (!parts) return nullptr;
    Key* key = &hive.root;
    for (std::u16string_view part : *parts) {
        auto found = key->subKeys.find(Fold(part));
        if (found == key->subKeys.end()) return nullptr;
        key = found->second.get();
    }
    return key;
}

// The key at the path, created with its parents as needed; null for a bad
// path. Called with the hive's lock held.
Key* FindOrCreateKey(Hive& hive, std::u16string_view path) {
    auto parts = SplitPath(path);
    if (!parts) return nullptr;
    Key* key = &hive.root;
    for (std::u16string_view part : *parts) {
        // operator[] inserts an empty slot for a missing name, and that slot is filled at once. A
        // key that already exists keeps its first spelling even when the call spells it
        // differently.
        std::unique_ptr<Key>& slot = key->subKeys[Fold(part)];
        if (!slot) {
            slot = std::make_unique<Key>();
            slot->name = std::u16string(part);
        }
        key = slot.get();
    }
    return key;
}

}  // namespace

// The source is left closed, so only one object refers to the open key.
RegistryKey::RegistryKey(RegistryKey&& other) noexcept
    : path_(std::move(other.path_)), open_(other.open_) {
    other.open_ = false;
}

RegistryKey& RegistryKey::operator=(RegistryKey&& other) noexcept {
    if (this != &other) {
        path_ = std::move(other.path_);
        open_ = other.open_;
        other.open_ = false;
    }
    return *this;
}

// Nothing needs releasing: an open key holds only its path.
RegistryKey::~RegistryKey() = default;

void RegistryKey::Close() {
    open_ = false;
    path_.clear();
}

// Closing first leaves key closed on every failure path. The path is validated before the lock is
// taken. The failure mark is checked before existence, so a marked path that does not exist
// answers kAccessDenied, not kNotFound.
RegistryStatus RegistryKey::OpenCurrentUser(std::u16string_view path, RegistryKey& key) {
    key.Close();
    auto parts = SplitPath(path);
    if (!parts) return RegistryStatus::kBadPathName;
    Hive& hive = TheHive();
    std::lock_guard lock(hive.mutex);
    if (hive.failingPaths.count(JoinFolded(*parts)) != 0) return RegistryStatus::kAccessDenied;
    if (FindKey(hive, path) == nullptr) return RegistryStatus::kNotFound;
    // Rebuilt from the components, so the trailing backslash is dropped and the caller's spelling
    // is kept, not the folded form.
    key.path_.clear();
    for (std::size_t i = 0; i < parts->size(); ++i) {
        if (i != 0) key.path_ += u'\\';
        key.path_ += (*parts)[i];
    }
    key.open_ = true;
    return RegistryStatus::kSuccess;
}

RegistryStatus RegistryKey::QueryValue(std::u16string_view valueName, std::uint32_t* type,
                                       void* data, std::uint32_t* size) const {
    // The key is looked up again here rather than cached, which is how deletion of an open key
    // becomes visible.
    if (!open_ || size == nullptr) return RegistryStatus::kInvalidParameter;
    Hive& hive = TheHive();
    std::lock_guard lock(hive.mutex);
    Key* key = FindKey(hive, path_);
    if (key == nullptr) return RegistryStatus::kNotFound;
    const Value* value = key->FindValue(valueName);
    if (value == nullptr) return RegistryStatus::kNotFound;
    if (type != nullptr) *type = value->type;
    const auto needed = static_cast<std::uint32_t>(value->data.size());
    if (data != nullptr) {
        // Example: a 4-byte DWORD asked with *size 2 returns kMoreData with *size 4, and data is
        // untouched.
        if (*size < needed) {
            *size = needed;
            return RegistryStatus::kMoreData;
        }
        // An empty value copies nothing, so data is never read from or written to.
        if (needed != 0) std::memcpy(data, value->data.data(), needed);
    }
    *size = needed;
    return RegistryStatus::kSuccess;
}

RegistryStatus RegistryKey::QueryInfo(RegistryKeyInfo& info) const {
    if (!open_) return RegistryStatus::kInvalidParameter;
    Hive& hive = TheHive();
    std::lock_guard lock(hive.mutex);
    Key* key = FindKey(hive, path_);
    if (key == nullptr) return RegistryStatus::kNotFound;
    // Filled in a local copy so that info is left unchanged on any failure. The counts cover
    // direct sub-keys only.
    RegistryKeyInfo result;
    result.subKeyCount = static_cast<std::uint32_t>(key->subKeys.size());
    result.valueCount = static_cast<std::uint32_t>(key->values.size());
    for (const Value& value : key->values) {
        result.maxValueNameLength =
            std::max(result.maxValueNameLength, static_cast<std::uint32_t>(value.name.size()));
        result.maxValueDataLength =
            std::max(result.maxValueDataLength, static_cast<std::uint32_t>(value.data.size()));
    }
    info = result;
    return RegistryStatus::kSuccess;
}

RegistryStatus RegistryKey::EnumValueName(std::uint32_t index, char16_t* name,
                                          std::uint32_t* nameLength, std::uint32_t* type) const {
    if (!open_ || name == nullptr || nameLength == nullptr)
        return RegistryStatus::kInvalidParameter;
    Hive& hive = TheHive();
    std::lock_guard lock(hive.mutex);
    Key* key = FindKey(hive, path_);
    if (key == nullptr) return RegistryStatus::kNotFound;
    if (index >= key->values.size()) return RegistryStatus::kNoMoreItems;
    // Example: the name "Path" needs *nameLength of at least 5. With 4, kMoreData is returned and
    // *nameLength is left at 4, not set to the length needed.
    const Value& value = key->values[index];
    // The name and its terminator must both fit.
    if (value.name.size() >= *nameLength) return RegistryStatus::kMoreData;
    std::copy(value.name.begin(), value.name.end(), name);
    name[value.name.size()] = u'\0';
    *nameLength = static_cast<std::uint32_t>(value.name.size());
    if (type != nullptr) *type = value.type;
    return RegistryStatus::kSuccess;
}

bool CreateRegistryKey(std::u16string_view path) {
    Hive& hive = TheHive();
    std::lock_guard lock(hive.mutex);
    // A null result only comes from a path with an empty component.
    return FindOrCreateKey(hive, path) != nullptr;
}

bool SetRegistryValue(std::u16string_view path, std::u16string_view valueName, std::uint32_t type,
                      std::string_view bytes) {
    Hive& hive = TheHive();
    std::lock_guard lock(hive.mutex);
    Key* key = FindOrCreateKey(hive, path);
    if (key == nullptr) return false;
    // Replacing in place keeps the value's position and the spelling of its name from when it was
    // first set; the empty name is the default value.
    if (Value* existing = key->FindValue(valueName)) {
        existing->type = type;
        existing->data = std::string(bytes);
        return true;
    }
    key->values.push_back(Value{std::u16string(valueName), type, std::string(bytes)});
    return true;
}

bool SetRegistryString(std::u16string_view path, std::u16string_view valueName,
                       std::u16string_view text, std::uint32_t type) {
    std::string bytes;
    // Each unit becomes two bytes, low byte first, with two zero bytes at the end. Example: u"Hi"
    // gives 48 00 69 00 00 00, six bytes.
    bytes.reserve((text.size() + 1) * 2);
    for (char16_t unit : text) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    bytes.append(2, '\0');
    return SetRegistryValue(path, valueName, type, bytes);
}

bool SetRegistryDword(std::u16string_view path, std::u16string_view valueName,
                      std::uint32_t value) {
    std::string bytes;
    // Lowest byte first. Example: 0x12345678 is stored as 78 56 34 12.
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<char>((value >> shift) & 0xFF));
    return SetRegistryValue(path, valueName, kRegDword, bytes);
}

bool DeleteRegistryValue(std::u16string_view path, std::u16string_view valueName) {
    Hive& hive = TheHive();
    std::lock_guard lock(hive.mutex);
    Key* key = FindKey(hive, path);
    if (key == nullptr) return false;
    auto found = std::find_if(key->values.begin(), key->values.end(),
                              [&](const Value& value) { return SameName(value.name, valueName); });
    if (found == key->values.end()) return false;
    // Erasing shifts later values down, so enumeration indices above it change by one.
    key->values.erase(found);
    return true;
}

// Erasing the owning pointer destroys the whole subtree. Failure marks on those paths stay, and
// open RegistryKey objects for them answer kNotFound afterwards.
bool DeleteRegistryKey(std::u16string_view path) {
    auto parts = SplitPath(path);
    if (!parts || parts->empty()) return false;  // the root itself stays
    Hive& hive = TheHive();
    std::lock_guard lock(hive.mutex);
    Key* parent = &hive.root;
    for (std::size_t i = 0; i + 1 < parts->size(); ++i) {
        auto found = parent->subKeys.find(Fold((*parts)[i]));
        if (found == parent->subKeys.end()) return false;
        parent = found->second.get();
    }
    return parent->subKeys.erase(Fold(parts->back())) != 0;
}

void SetRegistryKeyOpenFails(std::u16string_view path, bool fails) {
    // A path with an empty component is ignored without effect. The mark is stored in folded,
    // joined form, the same form OpenCurrentUser checks.
    auto parts = SplitPath(path);
    if (!parts) return;
    Hive& hive = TheHive();
    std::lock_guard lock(hive.mutex);
    if (fails) {
        hive.failingPaths.insert(JoinFolded(*parts));
    } else {
        hive.failingPaths.erase(JoinFolded(*parts));
    }
}

void ResetRegistry() {
    Hive& hive = TheHive();
    std::lock_guard lock(hive.mutex);
    // The root object itself stays, so a key opened on the empty path still resolves; keys opened
    // below it answer kNotFound.
    hive.root.subKeys.clear();
    hive.root.values.clear();
    hive.failingPaths.clear();
}

}  // namespace capsdb::platform
