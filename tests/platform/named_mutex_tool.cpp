// A second process for the named mutex tests.
//   named_mutex_tool hold <lock folder> <name>
//     takes the mutex, writes "held" and a line feed to stdout and keeps the
//     mutex until the process is killed;
//   named_mutex_tool try <lock folder> <name> <timeout ms>
//     waits for the mutex at most that long; exit status 0 when it was
//     taken, 1 when the wait timed out, 2 on failure.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "capsdb/platform/named_mutex.h"
#include "capsdb/platform/path.h"

using capsdb::platform::NamedMutex;
using capsdb::platform::WaitResult;

int main(int argc, char** argv) {
    if (argc < 4) return 2;
    const std::string mode = argv[1];
    capsdb::platform::SetLockFolderForTesting(argv[2]);
    auto mutex = NamedMutex::Open(capsdb::platform::WidePath(argv[3]));
    if (!mutex) return 2;
    if (mode == "hold") {
        if (mutex->Wait() != WaitResult::Acquired) return 2;
        std::printf("held\n");
        std::fflush(stdout);
        for (;;) ::pause();
    }
    if (mode == "try" && argc >= 5) {
        const auto timeout = static_cast<std::uint32_t>(std::strtoul(argv[4], nullptr, 10));
        switch (mutex->Wait(timeout)) {
            case WaitResult::Acquired:
                mutex->Release();
                return 0;
            case WaitResult::TimedOut:
                return 1;
            case WaitResult::Failed:
                return 2;
        }
    }
    return 2;
}
