#pragma once
// The version of the operating system the module runs on, as the feature and
// policy locks ask for it (major and minor version number).
//
// Linux has no such number for the system the module stands in for: the
// query answers 10.0 unless a test sets another version in process. Any
// thread may call any function.
#include <cstdint>
#include <optional>

namespace capsdb::platform {

struct OsVersion {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
};

// The version in force; nullopt when the query fails.
std::optional<OsVersion> QueryOsVersion();

// ---- Test setters ------------------------------------------------------------

// The version the query answers; nullopt makes the query fail.
void SetOsVersionForTesting(std::optional<OsVersion> version);

// Back to the default answer (10.0).
void ResetOsVersionForTesting();

}  // namespace capsdb::platform
