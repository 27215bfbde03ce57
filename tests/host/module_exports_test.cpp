// The shared library's interface as a host sees it: exactly the 21 CDB_
// functions are exported, each resolves by name, and the public header is
// plain C.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "capsdb/capsdb.h"
#include "tests/support/psd_package_builder.h"

namespace {

// These names are checked in both directions. Each must resolve through dlsym, and the library's
// dynamic symbol table must define these and nothing else.
const std::set<std::string> kExportedNames = {
    "CDB_CreateObject",
    "CDB_DoUpdateNow",
    "CDB_GetAttributeNameList",
    "CDB_GetDataItemList",
    "CDB_GetDisplayString",
    "CDB_GetExtendDLLFileNameList",
    "CDB_GetFeatureNameList",
    "CDB_GetItem",
    "CDB_GetItemCurrentValue",
    "CDB_GetItemStaticInfo",
    "CDB_GetModelName",
    "CDB_GetOptionNameList",
    "CDB_ReleaseList",
    "CDB_ReleaseObject",
    "CDB_ReleaseStream",
    "CDB_ResetItemCurrentValue",
    "CDB_ResetMultiItemCurrentValue",
    "CDB_SetItemCurrentValue",
    "CDB_SetMultiItemCurrentValue",
    "CDB_UpdateExtPSZ",
    "CDB_UpdateSSD",
};

// succeeded is true only when the pipe opened and pclose reported a zero status.
struct CommandResult {
    bool succeeded = false;
    std::string output;
};

// Runs a shell command and collects its standard output.
CommandResult RunCommand(const std::string& command) {
    CommandResult result;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return result;
    char buffer[4096];
    std::size_t read = 0;
    while ((read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.output.append(buffer, read);
    // pclose returns the command's termination status, so any nonzero exit counts as failure. The
    // output is kept either way.
    result.succeeded = ::pclose(pipe) == 0;
    return result;
}

// Goes two directory levels above the fixtures directory to reach the source root, where
// tests/host and include are found.
std::filesystem::path SourceRoot() {
    return std::filesystem::path(CAPSDB_FIXTURES_DIR).parent_path().parent_path();
}

TEST(ModuleExportsTest, ExactlyTheTwentyOneFunctionsAreExported) {
    // Guards the list itself, so a duplicate or dropped entry cannot silently shrink the set.
    ASSERT_EQ(kExportedNames.size(), 21u);
    void* module = ::dlopen(CAPSDB_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << ::dlerror();
    for (const std::string& name : kExportedNames) {
        EXPECT_NE(::dlsym(module, name.c_str()), nullptr) << name;
    }
    ::dlclose(module);

    // --defined-only leaves out symbols the library imports, so only what it provides is compared.
    const CommandResult table =
        RunCommand(std::string("nm -D --defined-only '") + CAPSDB_MODULE_PATH + "'");
    ASSERT_TRUE(table.succeeded) << "cannot read the dynamic symbol table";
    std::set<std::string> defined;
    std::istringstream lines(table.output);
    std::string line;
    while (std::getline(lines, line)) {
        // "<address> <type> <name>"; the name is the last field.
        const std::size_t space = line.find_last_of(' ');
        // Skips lines that have no text after their last space.
        if (space == std::string::npos || space + 1 >= line.size()) continue;
        defined.insert(line.substr(space + 1));
    }
    // Set equality catches both an extra export and a missing one.
    EXPECT_EQ(defined, kExportedNames);
}

TEST(ModuleExportsTest, PublicHeaderCompilesAsC) {
    // Skips the test rather than failing it when no C compiler is found on the path.
    if (!RunCommand("command -v cc").succeeded) GTEST_SKIP() << "no C compiler on the path";
    const capsdb::test::ScratchFolder folder;
    const std::filesystem::path source = SourceRoot() / "tests" / "host" / "header_c_check.c";
    ASSERT_TRUE(std::filesystem::exists(source)) << source;
    const std::filesystem::path object = folder.Path() / "header_c_check.o";
    // With -pedantic, -Werror and -Wstrict-prototypes in C11 mode, any C++-only construct or
    // prototype-less declaration in the header fails the build. 2>&1 brings the diagnostics into
    // the collected output.
    const std::string command =
        "cc -std=c11 -pedantic -Wall -Wextra -Werror -Wstrict-prototypes -I'" +
        (SourceRoot() / "include").string() + "' -c '" + source.string() + "' -o '" +
        object.string() + "' 2>&1";
    const CommandResult compiled = RunCommand(command);
    EXPECT_TRUE(compiled.succeeded) << compiled.output;
    EXPECT_TRUE(std::filesystem::exists(object));
}

}  // namespace
