#pragma once
// A scratch module folder with a copy of one variant of the test
// communication library beside the module path "capsdb64.so"; the module
// handle of the folder is Handle(). The scripted printer starts afresh.
// For the device tests, which get CAPSDB_TEST_COMM_DIR from the build.
#include <filesystem>
#include <string>
#include <string_view>

#include "capsdb/platform/module.h"
#include "tests/support/psd_package_builder.h"
#include "tests/support/test_comm_library/scripted_printer.h"

namespace capsdb::test {

class CommLibraryFolder {
public:
    // variant: a folder name of the test library's build ("full",
    // "without_qddevopen", ...); an empty variant copies nothing.
    explicit CommLibraryFolder(std::string_view variant = "full") {
        ResetScriptedPrinter();
        if (!variant.empty()) {
            std::filesystem::copy_file(
                std::filesystem::path(CAPSDB_TEST_COMM_DIR) / variant / "capsdbcb.so",
                scratch_.Path() / "capsdbcb.so");
        }
        platform::SetModuleFileNameForTesting(Handle(), scratch_.File("capsdb64.so"));
    }
    ~CommLibraryFolder() { platform::SetModuleFileNameForTesting(Handle(), u""); }
    CommLibraryFolder(const CommLibraryFolder&) = delete;
    CommLibraryFolder& operator=(const CommLibraryFolder&) = delete;

    static platform::InstanceHandle Handle() {
        static const int anchor = 0;
        return &anchor;
    }
    const std::filesystem::path& Path() const { return scratch_.Path(); }

private:
    ScratchFolder scratch_;
};

}  // namespace capsdb::test
