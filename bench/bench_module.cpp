/*
 * Builds a scratch module folder for one benchmark. The constructor points the module handle,
 * module path and app-data folder into it, writes and back-dates the package, and copies the fake
 * host's tables. Create passes those tables to the exported factory, and the destructor clears the
 * overrides.
 */
#include "bench/bench_module.h"

#include <cstdint>
#include <optional>

#include "capsdb/common/log_settings.h"
#include "capsdb/platform/file_time.h"
#include "capsdb/platform/module.h"
#include "capsdb/platform/system.h"

namespace capsdb::bench {
namespace {

// A function-local static's address gives one fixed handle on every call, so constructor and
// destructor name the same module.
platform::InstanceHandle BenchHandle() {
    static const int anchor = 0;
    return &anchor;
}

bool SettlePackage(const std::u16string& path) {
    constexpr std::uint64_t kOneHour = 3600ull * 10000000ull;
    const std::optional<std::uint64_t> written = platform::GetFileLastWriteTime(path);
    // Returns false if either time call fails; being unsigned, an earlier stamp under one hour
    // would wrap.
    return written && platform::SetFileLastWriteTime(path, *written - kOneHour);
}

}  // namespace

BenchModule::BenchModule(const test::PsdPackageBuilder& package) {
    ModuleHandle.store(BenchHandle());
    platform::SetModuleFileNameForTesting(BenchHandle(),
                                          (folder_.Path() / "capsdb64.so").u16string());
    platform::SetCommonAppDataFolderForTesting((folder_.Path() / "appdata").u16string());
    // The && skips back-dating when writing fails; ok_ records both.
    ok_ = package.WriteTo(folder_.Path() / "capsdb64.psz") &&
          SettlePackage((folder_.Path() / "capsdb64.psz").u16string());
    callbacks_ = host_.Callbacks();
    services_ = host_.ServiceTable();
}

BenchModule::~BenchModule() {
    // Clears the overrides so a later BenchModule starts from the defaults.
    platform::SetModuleFileNameForTesting(BenchHandle(), u"");
    platform::ResetSystemForTesting();
    ModuleHandle.store(nullptr);
}

CapsDBObject* BenchModule::Create(const std::u16string& modelId) {
    return exported::CreateObject(modelId.c_str(), &callbacks_, &services_, u"bench", 0, 0,
                                  nullptr);
}

}  // namespace capsdb::bench
