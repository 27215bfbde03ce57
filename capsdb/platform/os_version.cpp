/*
 * Keeps one process-wide optional version behind a mutex. The query copies it out under the lock,
 * the setter overwrites it, and reset stores 10.0 again.
 */
#include "capsdb/platform/os_version.h"

#include <mutex>

namespace capsdb::platform {
namespace {

constexpr OsVersion kDefaultVersion{10, 0};

struct VersionState {
    std::mutex mutex;
    // Starts engaged at 10.0, so the query succeeds until a test stores nullopt.
    std::optional<OsVersion> version = kDefaultVersion;
};

VersionState& TheState() {
    static VersionState state;
    return state;
}

}  // namespace

std::optional<OsVersion> QueryOsVersion() {
    VersionState& state = TheState();
    std::lock_guard lock(state.mutex);
    return state.version;
}

void SetOsVersionForTesting(std::optional<OsVersion> version) {
    VersionState& state = TheState();
    std::lock_guard lock(state.mutex);
    state.version = version;
}

void ResetOsVersionForTesting() { SetOsVersionForTesting(kDefaultVersion); }

}  // namespace capsdb::platform
