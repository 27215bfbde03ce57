/*
 * Combines the host mode with the reported operating system version to decide whether
 * application-only locks are in force.
 */
#include "capsdb/custom/application_locking.h"

#include "capsdb/host/host_services.h"
#include "capsdb/platform/os_version.h"

namespace capsdb {

bool IsWindows2000() {
    const std::optional<platform::OsVersion> version = platform::QueryOsVersion();
    // A failed version query counts as not 5.0.
    return version && version->major == 5 && version->minor == 0;
}

bool ApplicationLockingHolds(const HostServices* hostServices) {
    return hostServices != nullptr && hostServices->GetHostMode() == 0 && !IsWindows2000();
}

}  // namespace capsdb
