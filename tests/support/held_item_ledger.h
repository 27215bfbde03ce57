#pragma once
// The rule both scripted libraries keep for what they hand out: a handle or
// record given back must have been handed out as the same kind and, when the
// caller names one, at the same level. Each library keeps its own ledger of
// outstanding items (kind, level, ownedByLibrary) and faults.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace capsdb::test {

// Takes back `handle` from `outstanding`; a fault when it was not handed out,
// or was handed out as another kind or at another level. A record the library
// made itself is freed.
template <typename Held>
void TakeBackHeld(std::map<const void*, Held>& outstanding, std::vector<std::string>& faults,
                  const void* handle, const char* kind, std::optional<std::uint32_t> level) {
    const auto it = outstanding.find(handle);
    if (it == outstanding.end() || it->second.kind != kind) {
        faults.push_back(std::string("release of an unknown ") + kind);
        return;
    }
    if (level.has_value() && *level != it->second.level) {
        faults.push_back(std::string("release of a ") + kind + " at level " +
                         std::to_string(*level) + " fetched at level " +
                         std::to_string(it->second.level));
    }
    if (it->second.ownedByLibrary) delete[] static_cast<const std::uint8_t*>(it->first);
    outstanding.erase(it);
}

}  // namespace capsdb::test
