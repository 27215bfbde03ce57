// A second process that updates a driver's extension package, for the tests
// of concurrent package maintenance.
//   package_update_tool <lock folder> <application-data folder> <module file>
//                       <driver name> <raw package path or "-"> <count>
// takes the lock folder, the common application-data folder and the module's
// file (whose ".psz" sibling is the main package) from its arguments, then
// runs the extension package update `count` times, writing "update" and a
// line feed to stdout before each. Exit status 0 when every update answered
// 1, 1 when one did not (it stops there), 2 for bad arguments.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "capsdb/api/package_maintenance.h"
#include "capsdb/common/log_settings.h"
#include "capsdb/platform/module.h"
#include "capsdb/platform/named_mutex.h"
#include "capsdb/platform/path.h"
#include "capsdb/platform/system.h"

int main(int argc, char** argv) {
    if (argc != 7) return 2;
    using namespace capsdb;
    static const int anchor = 0;
    const platform::InstanceHandle handle = &anchor;
    platform::SetLockFolderForTesting(argv[1]);
    platform::SetCommonAppDataFolderForTesting(platform::WidePath(argv[2]));
    platform::SetModuleFileNameForTesting(handle, platform::WidePath(argv[3]));
    ModuleHandle.store(handle);
    const std::u16string driver = platform::WidePath(argv[4]);
    const std::string rawArgument = argv[5];
    const std::u16string raw = platform::WidePath(rawArgument);
    const long count = std::strtol(argv[6], nullptr, 10);
    if (count <= 0) return 2;

    for (long i = 0; i < count; ++i) {
        std::fputs("update\n", stdout);
        std::fflush(stdout);
        const int answer =
            UpdateExtensionPackage(rawArgument == "-" ? nullptr : raw.c_str(), driver.c_str());
        if (answer != 1) {
            std::fprintf(stderr, "update %ld answered %d\n", i, answer);
            return 1;
        }
    }
    return 0;
}
