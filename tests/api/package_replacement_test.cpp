// Exported packages replace their output only when complete: a failed export
// leaves the file at the output path as it was, and a package update whose
// lock folder cannot be trusted changes nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "capsdb/api/package_maintenance.h"
#include "capsdb/common/log_settings.h"
#include "capsdb/platform/module.h"
#include "capsdb/platform/named_mutex.h"
#include "capsdb/platform/system.h"
#include "capsdb/psd/psd_store.h"
#include "tests/support/psd_package_builder.h"

namespace capsdb {
namespace {

namespace fs = std::filesystem;

std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every entry of the folder, by name.
std::vector<std::string> Entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

mode_t ModeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_mode & 07777;
}

class PackageReplacementTest : public ::testing::Test {
protected:
    void SetUp() override {
        previousLockFolder_ = platform::GetLockFolder();
        platform::SetLockFolderForTesting((scratch_.Path() / "locks").string());
        fs::create_directories(Output().parent_path());
    }
    void TearDown() override { platform::SetLockFolderForTesting(previousLockFolder_); }

    fs::path Output() const { return scratch_.Path() / "out" / "compiled.psz"; }

    // Exports the package to the output; the export's answer.
    int Export(const test::PsdPackageBuilder& package) {
        const fs::path source = scratch_.Path() / "source.psz";
        EXPECT_TRUE(package.WriteTo(source));
        return UpdatePrecompiledPackage(source.u16string().c_str(), Output().u16string().c_str());
    }

    test::ScratchFolder scratch_;
    std::string previousLockFolder_;
};

// A package whose inner data does not parse opens as a store (its inner-data
// row is there) but its export fails once the output is open.
test::PsdPackageBuilder PackageThatFailsToExport() {
    return test::MainPackage().AddText(std::u16string(kInnerDataMember), "not a document");
}

TEST_F(PackageReplacementTest, AFailedExportLeavesTheOutputAsItWas) {
    const std::string previous = "the package that was there before";
    { std::ofstream(Output(), std::ios::binary) << previous; }
    ::chmod(Output().c_str(), 0640);

    EXPECT_EQ(Export(PackageThatFailsToExport()), 0);
    EXPECT_EQ(ReadBytes(Output()), previous);
    EXPECT_EQ(Entries(Output().parent_path()), std::vector<std::string>{"compiled.psz"});

    // Without a file there before, none is left behind.
    fs::remove(Output());
    EXPECT_EQ(Export(PackageThatFailsToExport()), 0);
    EXPECT_EQ(Entries(Output().parent_path()), std::vector<std::string>{});

    // A complete export replaces the output and keeps its permissions.
    { std::ofstream(Output(), std::ios::binary) << previous; }
    ::chmod(Output().c_str(), 0640);
    ASSERT_EQ(Export(test::MainPackage()), 1);
    EXPECT_NE(ReadBytes(Output()), previous);
    EXPECT_EQ(ModeOf(Output()), 0640u);
    EXPECT_EQ(Entries(Output().parent_path()), std::vector<std::string>{"compiled.psz"});
}

TEST_F(PackageReplacementTest, ANewOutputGetsThePermissionsOfANewFile) {
    const fs::path probe = scratch_.Path() / "probe";
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    ASSERT_GE(fd, 0);
    ::close(fd);

    ASSERT_EQ(Export(test::MainPackage()), 1);
    EXPECT_EQ(ModeOf(Output()), ModeOf(probe));
}

// An output that is a link is replaced, not written through.
TEST_F(PackageReplacementTest, AnOutputLinkIsReplacedNotFollowed) {
    const fs::path target = scratch_.Path() / "target.psz";
    { std::ofstream(target, std::ios::binary) << "kept"; }
    fs::create_symlink(target, Output());

    ASSERT_EQ(Export(test::MainPackage()), 1);
    EXPECT_EQ(ReadBytes(target), "kept");
    EXPECT_FALSE(fs::is_symlink(Output()));
}

// With a lock folder planted by someone else, no mutex is made, so no file
// operation runs: nothing is checked, exported or removed, "extbin.psz" stays
// as it was, and the update answers that it did nothing, whether a raw
// package is named or the default one is looked for.
TEST_F(PackageReplacementTest, AnUpdateWithAPlantedLockFolderChangesNothing) {
    static const int anchor = 0;
    const platform::InstanceHandle handle = &anchor;
    const platform::InstanceHandle previousHandle = ModuleHandle.exchange(handle);
    platform::SetModuleFileNameForTesting(handle, (scratch_.Path() / "capsdb64.so").u16string());
    platform::SetCommonAppDataFolderForTesting((scratch_.Path() / "appdata").u16string());
    ASSERT_TRUE(test::MainPackage().WriteTo(scratch_.Path() / "capsdb64.psz"));
    const fs::path raw = scratch_.Path() / "raw.psz";
    ASSERT_TRUE(test::ExtensionPackage().WriteTo(raw));
    const fs::path common(CommonDataFolder(u"Test Driver"));
    fs::create_directories(common);
    const fs::path extension = common / "extbin.psz";
    { std::ofstream(extension, std::ios::binary) << "old package"; }

    const fs::path elsewhere = scratch_.Path() / "elsewhere";
    fs::create_directories(elsewhere);
    const fs::path planted = scratch_.Path() / "planted";
    fs::create_directory_symlink(elsewhere, planted);
    platform::SetLockFolderForTesting(planted.string());

    EXPECT_EQ(UpdateExtensionPackage(raw.u16string().c_str(), u"Test Driver"), 0);
    EXPECT_EQ(UpdateExtensionPackage(nullptr, u"Test Driver"), 0);
    EXPECT_EQ(ReadBytes(extension), "old package");
    EXPECT_EQ(Entries(common), std::vector<std::string>{"extbin.psz"});
    EXPECT_TRUE(fs::is_empty(elsewhere));

    // The same update with a sound lock folder goes through.
    platform::SetLockFolderForTesting((scratch_.Path() / "locks").string());
    EXPECT_EQ(UpdateExtensionPackage(raw.u16string().c_str(), u"Test Driver"), 1);
    EXPECT_NE(ReadBytes(extension), "old package");
    // And without a raw package it removes the compiled one.
    EXPECT_EQ(UpdateExtensionPackage(nullptr, u"Test Driver"), 1);
    EXPECT_FALSE(fs::exists(extension));

    platform::SetCommonAppDataFolderForTesting(std::nullopt);
    platform::SetModuleFileNameForTesting(handle, u"");
    ModuleHandle.store(previousHandle);
}

}  // namespace
}  // namespace capsdb
