// The example host: loads the capabilities database module the way a
// printer driver component does, opens the sample printer model, lists its
// features, options and attributes, changes the media type to envelopes and
// shows what the constraint rules changed in the other items.
//
//   capsdb_example <path of capsdb64.so>
//
// The module finds its package ("capsdb64.psz") beside itself. The host keeps
// the values the module stores in a map and answers the driver and printer
// names from its service table; it offers no other service.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "capsdb/capsdb.h"

namespace {

// The model the module is asked for; Run prints it beside the name the module answers for the
// object it created.
constexpr char16_t kModelName[] = u"Sample Laser C350DN";
constexpr char16_t kLoginName[] = u"demo";
constexpr char16_t kDriverName[] = u"Sample Laser Driver";
constexpr char16_t kPrinterName[] = u"Sample Laser C350DN (office)";
// The change the example makes: everything else follows from the rules.
constexpr char16_t kChange[] = u"{\"mediatype\":\"envelope\"}";

// ---- Text -------------------------------------------------------------------

// UTF-16 to UTF-8 for the console; an unpaired surrogate becomes U+FFFD.
std::string Utf8(const char16_t* text) {
    std::string out;
    if (text == nullptr) return out;
    for (std::size_t i = 0; text[i] != 0; ++i) {
        std::uint32_t code = text[i];
        // A high surrogate followed by a low one is joined: D83D DE00 gives 0x10000 + (0x3D << 10)
        // + 0x200 = 0x1F600, and i steps past the low unit. At the end of the text the next unit
        // is the terminator 0, which fails the low-surrogate test.
        if (code >= 0xD800 && code <= 0xDBFF && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (code >= 0xD800 && code <= 0xDFFF) {
            // Any surrogate not joined above, high or low, is written as U+FFFD.
            code = 0xFFFD;
        }
        // The code point is written in one to four bytes chosen by its range; for example U+00E9
        // gives 0xC3 (0xC0 | 3) and 0xA9 (0x80 | 0x29).
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return out;
}

std::string Utf8(const std::u16string& text) { return Utf8(text.c_str()); }

// ---- The module -------------------------------------------------------------

// The module's functions that the example calls, looked up by name.
struct Module {
    // Null until LoadModule opens the library; main closes it after Run, or at once when loading
    // failed partway.
    void* handle = nullptr;
    decltype(&CDB_CreateObject) createObject = nullptr;
    decltype(&CDB_ReleaseObject) releaseObject = nullptr;
    decltype(&CDB_GetModelName) getModelName = nullptr;
    decltype(&CDB_GetFeatureNameList) getFeatureNameList = nullptr;
    decltype(&CDB_GetOptionNameList) getOptionNameList = nullptr;
    decltype(&CDB_GetAttributeNameList) getAttributeNameList = nullptr;
    decltype(&CDB_GetItem) getItem = nullptr;
    decltype(&CDB_GetDisplayString) getDisplayString = nullptr;
    decltype(&CDB_SetMultiItemCurrentValue) setMultiItemCurrentValue = nullptr;
    decltype(&CDB_ReleaseList) releaseList = nullptr;
    decltype(&CDB_ReleaseStream) releaseStream = nullptr;
};

template <class Function>
bool Resolve(void* handle, const char* name, Function& function) {
    // The pointer's type comes from the header's declaration through decltype; dlsym only finds
    // the symbol by name and cannot check that it has that signature.
    function = reinterpret_cast<Function>(dlsym(handle, name));
    if (function == nullptr) std::fprintf(stderr, "the module has no function %s\n", name);
    return function != nullptr;
}

bool LoadModule(const char* path, Module& module) {
    // RTLD_NOW resolves all of the module's symbols at load, so a missing dependency fails here
    // rather than at a later call; RTLD_LOCAL keeps its symbols from resolving lookups in
    // libraries loaded later.
    module.handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (module.handle == nullptr) {
        std::fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
        return false;
    }
    void* h = module.handle;
    // Every lookup runs, so that all missing functions are reported at once.
    bool ok = Resolve(h, "CDB_CreateObject", module.createObject);
    ok = Resolve(h, "CDB_ReleaseObject", module.releaseObject) && ok;
    ok = Resolve(h, "CDB_GetModelName", module.getModelName) && ok;
    ok = Resolve(h, "CDB_GetFeatureNameList", module.getFeatureNameList) && ok;
    ok = Resolve(h, "CDB_GetOptionNameList", module.getOptionNameList) && ok;
    ok = Resolve(h, "CDB_GetAttributeNameList", module.getAttributeNameList) && ok;
    ok = Resolve(h, "CDB_GetItem", module.getItem) && ok;
    ok = Resolve(h, "CDB_GetDisplayString", module.getDisplayString) && ok;
    ok = Resolve(h, "CDB_SetMultiItemCurrentValue", module.setMultiItemCurrentValue) && ok;
    ok = Resolve(h, "CDB_ReleaseList", module.releaseList) && ok;
    ok = Resolve(h, "CDB_ReleaseStream", module.releaseStream) && ok;
    return ok;
}

// A text answered by the module, copied and released.
std::u16string TakeText(const Module& module, char16_t* text) {
    // The text is copied before it is released, because afterwards it is no longer the host's to
    // read. A null text gives an empty string and is still passed to releaseStream.
    std::u16string copy = text != nullptr ? std::u16string(text) : std::u16string();
    module.releaseStream(text);
    return copy;
}

// ---- The host ---------------------------------------------------------------

// The values the module keeps with the host, by name.
class ValueStore {
public:
    // Stores a copy of the bytes under the name, replacing any earlier value; a null data pointer
    // is accepted only with a count of 0, which stores an empty value. Answers 1 when stored and 0
    // for a null name or null data with a nonzero count.
    static int Set(void* context, const char16_t* name, const void* data, std::uint32_t byteCount) {
        if (name == nullptr || (data == nullptr && byteCount != 0)) return 0;
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        static_cast<ValueStore*>(context)->values_[name].assign(bytes, bytes + byteCount);
        return 1;
    }

    // Get supports a size query: with a null buffer it reports the size in `needed` and answers 1,
    // and the caller then passes a buffer at least that large. A missing name answers 0 with
    // needed 0; a short buffer answers 0 with needed set, so the caller can retry with more room.
    static int Get(void* context, const char16_t* name, void* buffer, std::uint32_t bufferSize,
                   std::uint32_t* needed) {
        if (name == nullptr) return 0;
        const auto& values = static_cast<ValueStore*>(context)->values_;
        const auto found = values.find(name);
        if (found == values.end()) {
            if (needed != nullptr) *needed = 0;
            return 0;
        }
        const std::vector<std::uint8_t>& value = found->second;
        const auto size = static_cast<std::uint32_t>(value.size());
        if (needed != nullptr) *needed = size;
        if (buffer == nullptr) return 1;
        if (bufferSize < size) return 0;
        // memcpy is skipped for an empty value, whose data pointer may be null.
        if (size != 0) std::memcpy(buffer, value.data(), size);
        return 1;
    }

    std::size_t Count() const { return values_.size(); }

private:
    // Keyed by the exact name, so lookups are case-sensitive and a second Set of the same name
    // overwrites the first.
    std::map<std::u16string, std::vector<std::uint8_t>> values_;
};

// The service table answers new copies of these texts; the module releases
// them through ReleaseText.
struct HostNames {
    std::u16string driverName;
    std::u16string printerName;
};

// The module gets ownership of the copy; ReleaseText frees it with delete[], which matches this
// new[].
char16_t* NewText(const std::u16string& text) {
    auto* copy = new char16_t[text.size() + 1];
    // Copies size + 1 units so that the terminator comes along.
    std::memcpy(copy, text.c_str(), (text.size() + 1) * sizeof(char16_t));
    return copy;
}

// The context is the HostNames that Run places in the service table; each call answers a fresh
// copy.
const char16_t* DriverName(void* context) {
    return NewText(static_cast<HostNames*>(context)->driverName);
}
const char16_t* PrinterName(void* context) {
    return NewText(static_cast<HostNames*>(context)->printerName);
}
void ReleaseText(char16_t* text) { delete[] text; }

// ---- Reading the object -----------------------------------------------------

// What the example shows of one item.
struct ItemState {
    std::u16string category;
    std::u16string type;
    std::u16string value;
    bool hidden = false;
    std::set<std::u16string> unavailable;  // entries of a pick-one item a rule bars
};

using Snapshot = std::map<std::u16string, ItemState>;

// Walks the module's linked list, skipping nodes without text, and releases the whole list once
// the names are copied, so nothing points into it afterwards.
std::vector<std::u16string> TakeNames(const Module& module, NameNode* list) {
    std::vector<std::u16string> names;
    for (const NameNode* node = list; node != nullptr; node = node->next) {
        if (node->text != nullptr) names.emplace_back(node->text);
    }
    module.releaseList(list);
    return names;
}

std::u16string DisplayString(const Module& module, CapsDBObject* object, const std::u16string& item,
                             const char16_t* value) {
    return TakeText(module, module.getDisplayString(object, item.c_str(), value));
}

// Reads one item; prints it with its entries or bounds when `print` is set.
bool ReadItem(const Module& module, CapsDBObject* object, const std::u16string& name,
              const std::u16string& category, bool print, ItemState& state) {
    ItemNode* node = module.getItem(object, name.c_str());
    if (node == nullptr) {
        if (print) std::printf("  %-14s (not readable)\n", Utf8(name).c_str());
        return false;
    }
    state.category = category;
    // Null fields become empty strings, so the snapshots compare by value in PrintChanges.
    state.type = node->typeName != nullptr ? node->typeName : u"";
    state.value = node->currentValue != nullptr ? node->currentValue : u"";
    state.hidden = node->hidden != 0;

    if (print) {
        const std::u16string display = DisplayString(module, object, name, nullptr);
        std::printf("  %-14s = %-14s [%s%s]", Utf8(name).c_str(), Utf8(state.value).c_str(),
                    Utf8(state.type).c_str(), state.hidden ? ", hidden" : "");
        if (!display.empty()) std::printf("  \"%s\"", Utf8(display).c_str());
        std::printf("\n");
    }

    // The unavailable set is filled whether or not printing, since PrintChanges compares it; the
    // rest of the loop only builds the printed line.
    if (state.type == u"pickone") {
        std::string line;
        for (auto* entry = static_cast<const PickOneOptionNode*>(node->typeData); entry != nullptr;
             entry = entry->next) {
            const std::u16string entryName = entry->entryName != nullptr ? entry->entryName : u"";
            if (entry->unavailable != 0) state.unavailable.insert(entryName);
            if (!print) continue;
            line += line.empty() ? "" : ", ";
            // The entry equal to the current value gets a leading star.
            line += entryName == state.value ? "*" : "";
            line += Utf8(entryName);
            // The entry's own display text is used when it is non-empty; otherwise the module is
            // asked for the display string of that item and entry.
            const std::u16string display =
                entry->displayText != nullptr && entry->displayText[0] != 0
                    ? std::u16string(entry->displayText)
                    : DisplayString(module, object, name, entryName.c_str());
            if (!display.empty()) line += " \"" + Utf8(display) + "\"";
            if (entry->unavailable != 0) line += " (unavailable)";
        }
        if (print && !line.empty()) std::printf("  %-14s   entries: %s\n", "", line.c_str());
    } else if (print && state.type == u"range" && node->typeData != nullptr) {
        const auto* range = static_cast<const RangeFormatNode*>(node->typeData);
        std::printf("  %-14s   range: %d to %d, step %d\n", "", range->minimum, range->maximum,
                    range->step);
    } else if (print && state.type == u"string" && node->typeData != nullptr) {
        const auto* limit = static_cast<const StringFormatNode*>(node->typeData);
        std::printf("  %-14s   length: %d to %d, characters: %s\n", "", limit->minimum,
                    limit->maximum, Utf8(limit->charType).c_str());
    }
    // Released only after typeData and the entry list have been read through the node, since they
    // are reached through it.
    module.releaseList(node);
    return true;
}

// Every feature, option and attribute with its current state; printed by
// category when `print` is set.
Snapshot ReadAll(const Module& module, CapsDBObject* object, bool print) {
    // Pairs each printed title with the category name kept in ItemState and its list function; the
    // three list functions share the feature list's type.
    struct Category {
        const char* title;
        const char16_t* name;
        decltype(&CDB_GetFeatureNameList) list;
    };
    const Category categories[] = {
        {"Features", u"feature", module.getFeatureNameList},
        {"Options", u"option", module.getOptionNameList},
        {"Attributes", u"attribute", module.getAttributeNameList},
    };
    Snapshot snapshot;
    for (const Category& category : categories) {
        const std::vector<std::u16string> names = TakeNames(module, category.list(object));
        if (print) std::printf("\n%s (%zu):\n", category.title, names.size());
        for (const std::u16string& name : names) {
            ItemState state;
            // An item that cannot be read stays out of the snapshot, so a change in readability
            // shows up as new or gone in PrintChanges.
            if (ReadItem(module, object, name, category.name, print, state))
                snapshot[name] = std::move(state);
        }
    }
    return snapshot;
}

// The set's order gives a sorted, comma-separated list; an empty set prints as "none".
std::string EntryList(const std::set<std::u16string>& entries) {
    std::string text;
    for (const std::u16string& entry : entries) text += (text.empty() ? "" : ", ") + Utf8(entry);
    return text.empty() ? "none" : text;
}

// Prints what differs between two snapshots; the number of changed items.
int PrintChanges(const Snapshot& before, const Snapshot& after) {
    // Items only in `after` print as new and items only in `before` as gone; an item whose value,
    // hidden flag or unavailable entries differ is counted once, however many of these changed.
    int changed = 0;
    for (const auto& [name, now] : after) {
        const auto found = before.find(name);
        if (found == before.end()) {
            std::printf("  %-14s new: %s\n", Utf8(name).c_str(), Utf8(now.value).c_str());
            ++changed;
            continue;
        }
        const ItemState& was = found->second;
        if (was.value == now.value && was.hidden == now.hidden &&
            was.unavailable == now.unavailable)
            continue;
        ++changed;
        std::printf("  %-14s", Utf8(name).c_str());
        if (was.value != now.value)
            std::printf(" value: %s -> %s", Utf8(was.value).c_str(), Utf8(now.value).c_str());
        if (was.hidden != now.hidden) std::printf(" %s", now.hidden ? "now hidden" : "now shown");
        std::printf("\n");
        if (was.unavailable != now.unavailable) {
            std::printf("  %-14s unavailable entries: %s -> %s\n", "",
                        EntryList(was.unavailable).c_str(), EntryList(now.unavailable).c_str());
        }
    }
    for (const auto& [name, was] : before) {
        if (after.find(name) == after.end()) {
            std::printf("  %-14s gone (was %s)\n", Utf8(name).c_str(), Utf8(was.value).c_str());
            ++changed;
        }
    }
    return changed;
}

int Run(const Module& module) {
    ValueStore values;
    HostCallbacks callbacks{};
    callbacks.context = &values;
    callbacks.setData = &ValueStore::Set;
    callbacks.getData = &ValueStore::Get;

    HostNames names{kDriverName, kPrinterName};
    HostServiceTable services{};
    services.context = &names;
    services.driverName = &DriverName;
    services.printerName = &PrinterName;
    services.releaseText = &ReleaseText;

    // The callback and service tables and their contexts are locals of Run, so the object is
    // released before Run returns and they go out of scope.
    CapsDBObject* object =
        module.createObject(kModelName, &callbacks, &services, kLoginName, 0, 0, nullptr);
    if (object == nullptr) {
        std::fprintf(stderr, "no object for the model \"%s\": is the package beside the module?\n",
                     Utf8(kModelName).c_str());
        return 1;
    }
    std::printf("Model: %s (asked for %s)\n",
                Utf8(TakeText(module, module.getModelName(object))).c_str(),
                Utf8(kModelName).c_str());
    // Counts the values the module stored through setData up to this point.
    std::printf("Values the module keeps with the host: %zu\n", values.Count());

    // The first read prints everything; the second, after the change, only gathers state for the
    // comparison.
    const Snapshot before = ReadAll(module, object, true);

    std::printf("\nSetting %s\n", Utf8(kChange).c_str());
    // The result is not checked: the changes shown are whatever the second read finds.
    module.setMultiItemCurrentValue(object, kChange);
    const Snapshot after = ReadAll(module, object, false);

    std::printf("\nWhat changed:\n");
    if (PrintChanges(before, after) == 0) std::printf("  nothing\n");

    module.releaseObject(object);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <path of capsdb64.so>\n",
                     argc > 0 ? argv[0] : "capsdb_example");
        return 2;
    }
    Module module;
    if (!LoadModule(argv[1], module)) {
        // LoadModule can fail after dlopen succeeded, when a function is missing, so the handle is
        // closed here.
        if (module.handle != nullptr) dlclose(module.handle);
        return 1;
    }
    int result = 1;
    // An exception raised during Run is caught, so the library is still closed and result keeps
    // its failure value of 1.
    try {
        result = Run(module);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "the module raised: %s\n", error.what());
    } catch (...) {
        std::fprintf(stderr, "the module raised an exception\n");
    }
    dlclose(module.handle);
    return result;
}
