// Stores take the model lists kept from an earlier store while the package
// files are the same files: same path, device, inode, size and modification
// time. Any other file under the path is read anew, a file written too
// recently to be told apart from a quick rewrite is never kept, and a store
// built from kept rows opens no package until something is read from it.
#include "capsdb/psd/package_list_cache.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "capsdb/host/host_services.h"
#include "capsdb/host/host_storage.h"
#include "capsdb/psd/psd_store.h"
#include "capsdb/zip/zip_archive_reader.h"
#include "tests/support/psd_package_builder.h"

namespace capsdb {
namespace {

namespace fs = std::filesystem;
using test::PsdPackageBuilder;

// The main package with one more model document whose only model is `id`.
// Ids of one length give packages of one size: the document differs in
// letters that the packer codes alike.
PsdPackageBuilder MainWithModel(const std::string& id) {
    return test::MainPackage().AddText(u"extra.psd",
                                       "<psd version=\"1.0\"><model id=\"" + id + "\"/></psd>");
}

struct timespec ModifiedTime(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mtim;
}

void SetModifiedTime(const fs::path& path, struct timespec time) {
    const struct timespec times[2] = {time, time};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// Moves the file's modification time an hour back: it has settled.
void Settle(const fs::path& path) {
    struct timespec time = ModifiedTime(path);
    time.tv_sec -= 3600;
    SetModifiedTime(path, time);
}

// How many of this process's open descriptors lead to the file.
int OpenDescriptors(const fs::path& path) {
    int count = 0;
    const fs::path target = fs::canonical(path);
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const fs::path linked = fs::read_symlink(entry.path(), error);
        if (!error && linked == target) ++count;
    }
    return count;
}

class PackageListCacheTest : public ::testing::Test {
protected:
    void SetUp() override { ClearPackageRowsForTesting(); }
    void TearDown() override { ClearPackageRowsForTesting(); }

public:
    fs::path Main() const { return folder_.Path() / "capsdb.psz"; }
    fs::path Extension() const { return folder_.Path() / "extbin.psz"; }
    std::unique_ptr<PsdStore> Open() {
        return PsdStore::Create(&services_, HostStorage(), Main().u16string(),
                                Extension().u16string());
    }
    // Writes the package to a new file and renames it over `path`.
    void Replace(const PsdPackageBuilder& package, const fs::path& path) {
        const fs::path fresh = folder_.Path() / "fresh.psz";
        ASSERT_TRUE(package.WriteTo(fresh));
        fs::rename(fresh, path);
    }

protected:
    test::ScratchFolder folder_;
    HostServices services_{u"tester"};
};

TEST_F(PackageListCacheTest, SameSizeVariantsDifferOnlyInTheirModel) {
    // The cases below rely on these packages being of one size.
    ASSERT_TRUE(MainWithModel("AAAA").WriteTo(folder_.Path() / "a.psz"));
    ASSERT_TRUE(MainWithModel("BBBB").WriteTo(folder_.Path() / "b.psz"));
    ASSERT_TRUE(MainWithModel("C1D2E3F4").WriteTo(folder_.Path() / "c.psz"));
    EXPECT_EQ(fs::file_size(folder_.Path() / "a.psz"), fs::file_size(folder_.Path() / "b.psz"));
    EXPECT_NE(fs::file_size(folder_.Path() / "a.psz"), fs::file_size(folder_.Path() / "c.psz"));
}

// A settled package "AAAA" is read once; then the file changes in one way and
// a second store is opened. Only a change that keeps every part of the
// identity leaves the second store with the kept rows.
TEST_F(PackageListCacheTest, ChangedPackageFilesAreReadAnew) {
    // The package becomes "main with this model", written in place or
    // renamed over it, with its old modification time moved by `nanoseconds`.
    struct Case {
        const char* name;
        std::string model;
        bool renamed;
        long nanoseconds;
        const char16_t* modelSeen;
    };
    const std::vector<Case> cases = {
        {"unchanged", "", false, 0, u"AAAA"},
        {"rewritten in place to the same size and time", "BBBB", false, 0, u"AAAA"},
        {"replaced by another file of the same size and time", "BBBB", true, 0, u"BBBB"},
        {"rewritten in place to another size", "C1D2E3F4", false, 0, u"C1D2E3F4"},
        {"rewritten in place, one nanosecond later", "BBBB", false, 1, u"BBBB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearPackageRowsForTesting();
        ASSERT_TRUE(MainWithModel("AAAA").WriteTo(Main()));
        Settle(Main());
        {
            const auto first = Open();
            ASSERT_NE(first, nullptr);
            ASSERT_NE(first->FindModel(u"AAAA"), nullptr);
        }

        if (!c.model.empty()) {
            struct timespec time = ModifiedTime(Main());
            if (c.renamed) {
                Replace(MainWithModel(c.model), Main());
            } else {
                ASSERT_TRUE(MainWithModel(c.model).WriteTo(Main()));
            }
            time.tv_nsec += c.nanoseconds;
            if (time.tv_nsec >= 1000000000) time = {time.tv_sec + 1, time.tv_nsec - 1000000000};
            SetModifiedTime(Main(), time);
        }
        const auto second = Open();
        ASSERT_NE(second, nullptr);
        for (const char16_t* model : {u"AAAA", u"BBBB", u"C1D2E3F4"})
            EXPECT_EQ(second->FindModel(model) != nullptr, std::u16string(model) == c.modelSeen)
                << "model " << (model == c.modelSeen ? "missing" : "present");
    }
}

TEST_F(PackageListCacheTest, RecentlyWrittenPackagesAreNotKept) {
    ASSERT_TRUE(MainWithModel("AAAA").WriteTo(Main()));
    const struct timespec time = ModifiedTime(Main());
    ASSERT_NE(Open(), nullptr);

    // Written again within the same tick of the file clock: the identity is
    // the same, yet the rows are those of the new contents.
    ASSERT_TRUE(MainWithModel("BBBB").WriteTo(Main()));
    SetModifiedTime(Main(), time);
    const auto second = Open();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->FindModel(u"AAAA"), nullptr);
    EXPECT_NE(second->FindModel(u"BBBB"), nullptr);
}

// Scanned extension rows carry the main package's extension capabilities, so
// they are read anew when only the main package has changed.
TEST_F(PackageListCacheTest, ExtensionRowsFollowTheMainPackage) {
    const PsdPackageBuilder extension = test::ExtensionPackage();
    const PsdPackageBuilder main = test::MainPackage();
    PsdPackageBuilder otherMain = test::MainPackage();
    otherMain.AddText(kExtCapsDataMember, "<psd version=\"1.0\"><other/></psd>");
    ASSERT_TRUE(main.WriteTo(Main()));
    ASSERT_TRUE(extension.WriteTo(Extension()));
    Settle(Main());
    Settle(Extension());
    ASSERT_NE(Open(), nullptr);

    Replace(otherMain, Main());
    Settle(Main());
    const auto store = Open();
    ASSERT_NE(store, nullptr);
    const std::vector<ModelListEntry> expected = test::ExpectedExtensionRows(extension, otherMain);
    ASSERT_NE(test::ExpectedExtensionRows(extension, main), expected);
    for (const ModelListEntry& row : expected) {
        const ModelListRow* found = store->FindModel(row.modelId);
        ASSERT_NE(found, nullptr);
        if (found->package == PsdPackage::Extension) {
            EXPECT_EQ(found->entry, row);
        }
    }
}

TEST_F(PackageListCacheTest, KeptRowsOpenNoPackageUntilOneIsRead) {
    ASSERT_TRUE(MainWithModel("AAAA").WriteTo(Main()));
    Settle(Main());
    ASSERT_NE(Open(), nullptr);
    EXPECT_EQ(OpenDescriptors(Main()), 0);

    // A store from kept rows reads the package it was given.
    {
        const auto store = Open();
        ASSERT_NE(store, nullptr);
        EXPECT_EQ(OpenDescriptors(Main()), 0);
        ASSERT_NE(store->MainPackage(), nullptr);
        std::vector<std::uint8_t> member;
        EXPECT_TRUE(store->MainPackage()->ReadEntry(u"extra.psd", member));
    }
    EXPECT_EQ(OpenDescriptors(Main()), 0);

    // Another file put in its place meanwhile is not read as that package.
    {
        const auto store = Open();
        ASSERT_NE(store, nullptr);
        Replace(MainWithModel("BBBB"), Main());
        EXPECT_EQ(store->MainPackage(), nullptr);
    }

    // Nor is a package that has gone.
    Settle(Main());
    ASSERT_NE(Open(), nullptr);
    fs::remove(Main());
    EXPECT_EQ(Open(), nullptr);
}

}  // namespace
}  // namespace capsdb
