#include "capsdb/platform/library_loader.h"

#include <gtest/gtest.h>

#include <string>

#include "capsdb/platform/path.h"

namespace capsdb::platform {
namespace {

// The built module is a real shared object with known exports.
std::u16string ModulePath() { return WidePath(CAPSDB_MODULE_PATH); }

TEST(LoadedLibrary, LoadsByAbsolutePathAndFindsExports) {
    LoadedLibrary library;
    ASSERT_TRUE(library.Open(ModulePath()));
    EXPECT_TRUE(library.IsOpen());
    EXPECT_NE(library.FindSymbol("CDB_CreateObject"), nullptr);
    EXPECT_EQ(library.FindSymbol("CDB_NoSuchFunction"), nullptr);
    EXPECT_EQ(library.FindSymbol(nullptr), nullptr);

    LoadedLibrary moved(std::move(library));
    EXPECT_FALSE(library.IsOpen());
    EXPECT_EQ(library.FindSymbol("CDB_CreateObject"), nullptr);
    EXPECT_NE(moved.Find<void (*)()>("CDB_ReleaseObject"), nullptr);

    moved.Close();
    EXPECT_FALSE(moved.IsOpen());
    EXPECT_EQ(moved.FindSymbol("CDB_CreateObject"), nullptr);
}

TEST(LoadedLibrary, RefusesNamesThatWouldUseTheSearchPath) {
    // A bare or relative name is looked up through the loader's search path,
    // which the module never uses; a missing file fails as well.
    const std::u16string refused[] = {u"", u"libc.so.6", u"./capsdb64.so", u"module/capsdb64.so",
                                      u"/nonexistent/folder/capsdb64.so"};
    for (const auto& path : refused) {
        LoadedLibrary library;
        EXPECT_FALSE(library.Open(path)) << std::string(path.begin(), path.end());
        EXPECT_FALSE(library.IsOpen());
    }
}

TEST(LoadedLibrary, FailedOpenReleasesTheLibraryHeldBefore) {
    LoadedLibrary library;
    ASSERT_TRUE(library.Open(ModulePath()));
    EXPECT_FALSE(library.Open(u"/nonexistent/capsdbcb.so"));
    EXPECT_FALSE(library.IsOpen());
}

}  // namespace
}  // namespace capsdb::platform
