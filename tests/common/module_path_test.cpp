#include "capsdb/common/module_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace capsdb {
namespace {

platform::InstanceHandle FakeHandle() {
    static const int anchor = 0;
    return &anchor;
}

class ModulePathTest : public ::testing::Test {
protected:
    void TearDown() override { platform::SetModuleFileNameForTesting(FakeHandle(), u""); }
};

TEST_F(ModulePathTest, FolderAndSiblingPathsFollowTheNameRules) {
    const struct {
        std::u16string modulePath;  // empty: nothing recorded for the handle
        std::u16string folder;
        std::u16string sibling;  // suffix "cb", extension "so"
    } cases[] = {
        {u"/opt/drv/capsdb64.so", u"/opt/drv/", u"/opt/drv/capsdbcb.so"},
        {u"/opt/drv/capsdb.so", u"/opt/drv/", u"/opt/drv/capscb.so"},
        {u"/opt/drv.d/ab.so", u"/opt/drv.d/", u"/opt/drv.d/cb.so"},
        {u"/capsdb64.so.1", u"/", u"/capsdb64.cb.so"},
        // Fewer than two characters before the extension, or none: no sibling.
        {u"/opt/a.so", u"/opt/", u""},
        {u"/opt/drv.d/capsdb", u"/opt/drv.d/", u""},
        {u"/opt/.so", u"/opt/", u""},
        // A path without a folder separator has no folder.
        {u"capsdb64.so", u"", u"capsdbcb.so"},
        {u"", u"", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.modulePath.begin(), c.modulePath.end()));
        platform::SetModuleFileNameForTesting(FakeHandle(), c.modulePath);
        EXPECT_EQ(GetModuleFilePath(FakeHandle()), c.modulePath);
        EXPECT_EQ(GetModuleFolder(FakeHandle()), c.folder);
        EXPECT_EQ(GetSiblingModulePath(FakeHandle(), u"cb", u"so"), c.sibling);
    }
}

TEST_F(ModulePathTest, MissingArgumentsGiveNoSibling) {
    platform::SetModuleFileNameForTesting(FakeHandle(), u"/opt/drv/capsdb64.so");
    EXPECT_EQ(GetSiblingModulePath(nullptr, u"cb", u"so"), u"");
    EXPECT_EQ(GetSiblingModulePath(FakeHandle(), u"", u"so"), u"");
    EXPECT_EQ(GetSiblingModulePath(FakeHandle(), u"cb", u""), u"");
    EXPECT_EQ(GetModuleFilePath(nullptr), u"");
    EXPECT_EQ(GetModuleFolder(nullptr), u"");
}

TEST_F(ModulePathTest, TheLoaderNamesARealModuleByItsAbsolutePath) {
    // This test program is itself a loaded module.
    const platform::InstanceHandle handle =
        platform::FindModuleContaining(reinterpret_cast<const void*>(&FakeHandle));
    ASSERT_NE(handle, nullptr);
    const std::u16string expected = std::filesystem::canonical("/proc/self/exe").u16string();
    EXPECT_EQ(GetModuleFilePath(handle), expected);
    EXPECT_EQ(platform::RecordModuleFileName(handle), expected);
    // An address inside the module that is not its base names no module.
    EXPECT_EQ(GetModuleFilePath(reinterpret_cast<const char*>(handle) + 1), u"");
}

}  // namespace
}  // namespace capsdb
