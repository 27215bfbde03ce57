/*
 * Tests GetFileIdentity and IsSettled. GetFileIdentity gives the inode, size and modification time
 * in seconds and nanoseconds of a regular file, and nothing otherwise. IsSettled judges from that
 * time whether the last write is old enough. Write and SetModifiedTime set content and time
 * exactly, so identities can be compared across rewrites.
 */
#include "capsdb/platform/file_identity.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/psd_package_builder.h"

namespace capsdb::platform {
namespace {

namespace fs = std::filesystem;

void Write(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// utimensat with the same value in both slots sets the access and modification times. A failed
// ASSERT returns only from this helper, so the calling test goes on.
void SetModifiedTime(const fs::path& path, struct timespec time) {
    const struct timespec times[2] = {time, time};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

struct timespec Now() {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

TEST(FileIdentity, DescribesRegularFilesOnly) {
    test::ScratchFolder folder;
    const fs::path file = folder.Path() / "file.bin";
    Write(file, "12345");
    fs::create_symlink(file, folder.Path() / "link.bin");

    // The identity matches what stat reports for the same path, including nanoseconds.
    const auto identity = GetFileIdentity(file.u16string());
    ASSERT_TRUE(identity.has_value());
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(identity->inode, info.st_ino);
    EXPECT_EQ(identity->size, 5u);
    EXPECT_EQ(identity->modifiedSeconds, info.st_mtim.tv_sec);
    EXPECT_EQ(identity->modifiedNanoseconds, info.st_mtim.tv_nsec);
    // A link leads to the file it names.
    EXPECT_EQ(GetFileIdentity((folder.Path() / "link.bin").u16string()), identity);

    EXPECT_FALSE(GetFileIdentity((folder.Path() / "missing.bin").u16string()));
    // A directory, a missing file, an empty name and a name with a lone surrogate all give no
    // identity.
    EXPECT_FALSE(GetFileIdentity(folder.Path().u16string()));
    EXPECT_FALSE(GetFileIdentity(u""));
    EXPECT_FALSE(GetFileIdentity(std::u16string(1, u'\xD800')));
}

// A rewrite in place with the same size and time keeps the inode, size and time, so the identity
// stays equal. A different size, a change of one nanosecond, or a rename onto the path, which
// gives a new inode, each makes it differ.
TEST(FileIdentity, EveryPartTellsFilesApart) {
    test::ScratchFolder folder;
    const fs::path file = folder.Path() / "file.bin";
    Write(file, "12345");
    const struct timespec time = {1700000000, 123456789};
    SetModifiedTime(file, time);
    const auto before = GetFileIdentity(file.u16string());
    ASSERT_TRUE(before.has_value());
    EXPECT_EQ(before->modifiedNanoseconds, 123456789);

    // Same size and time, written in place: nothing tells it apart.
    Write(file, "54321");
    SetModifiedTime(file, time);
    EXPECT_EQ(GetFileIdentity(file.u16string()), before);

    struct Case {
        const char* name;
        std::string text;
        struct timespec time;
        bool renamed;
    };
    const Case cases[] = {
        {"other size", "123456", time, false},
        {"one nanosecond later", "12345", {time.tv_sec, time.tv_nsec + 1}, false},
        {"replaced by rename", "12345", time, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path written = c.renamed ? folder.Path() / "new.bin" : file;
        Write(written, c.text);
        SetModifiedTime(written, c.time);
        if (c.renamed) fs::rename(written, file);
        const auto after = GetFileIdentity(file.u16string());
        ASSERT_TRUE(after.has_value());
        EXPECT_NE(after, before);
        // Back to the first state for the next case.
        Write(file, "12345");
        SetModifiedTime(file, time);
    }
}

// With a two-second margin, a time 0 or 1 second old is not settled, 3 seconds or more is settled,
// and a time in the future never is.
TEST(FileIdentity, SettledOnlyWellAfterTheLastWrite) {
    const struct timespec now = Now();
    struct Case {
        const char* name;
        std::int64_t secondsAgo;
        bool settled;
    };
    const Case cases[] = {
        {"written now", 0, false},  {"one second ago", 1, false},    {"three seconds ago", 3, true},
        {"a day ago", 86400, true}, {"in the future", -3600, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileIdentity identity;
        identity.modifiedSeconds = now.tv_sec - c.secondsAgo;
        identity.modifiedNanoseconds = now.tv_nsec;
        EXPECT_EQ(IsSettled(identity, 2), c.settled);
    }
}

}  // namespace
}  // namespace capsdb::platform
