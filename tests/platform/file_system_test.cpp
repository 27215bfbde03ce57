#include "capsdb/platform/file_system.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/psd_package_builder.h"

namespace capsdb::platform {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kPiece = 65536;

// Bytes that differ from their neighbours, so that a piece read to the
// wrong place shows.
std::vector<std::uint8_t> Pattern(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    return bytes;
}

void Write(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// A file is read whole when it holds at most the ceiling, and not at all
// when it holds more; what `out` held before never stays.
TEST(ReadFile, ReadsWholeFilesUpToTheCeiling) {
    constexpr std::size_t kNoCeiling = std::numeric_limits<std::size_t>::max();
    struct Case {
        const char* what;
        std::size_t size;
        std::size_t ceiling;
        bool read;
    } cases[] = {
        {"empty, ceiling 0", 0, 0, true},
        {"one byte, ceiling 0", 1, 0, false},
        {"small, at the ceiling", 5, 5, true},
        {"small, one byte over", 5, 4, false},
        {"one piece, at the ceiling", kPiece, kPiece, true},
        {"one piece and a byte, ceiling one piece", kPiece + 1, kPiece, false},
        {"one piece, one byte over", kPiece, kPiece - 1, false},
        {"several pieces, at the ceiling", 3 * kPiece + 7, 3 * kPiece + 7, true},
        {"several pieces, one byte over", 3 * kPiece + 7, 3 * kPiece + 6, false},
        {"several pieces, far over", 3 * kPiece + 7, 100, false},
        {"several pieces, no ceiling", 3 * kPiece + 7, kNoCeiling, true},
    };
    test::ScratchFolder folder;
    const fs::path file = folder.Path() / "file.bin";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::uint8_t> bytes = Pattern(c.size);
        Write(file, bytes);
        std::vector<std::uint8_t> out = {1, 2, 3};
        EXPECT_EQ(ReadFile(file.string(), out, c.ceiling), c.read);
        EXPECT_EQ(out, c.read ? bytes : std::vector<std::uint8_t>{});
    }
}

// Only regular files are read. A file whose size is not what stat tells
// (the kernel's process files stat as empty) is read to its end all the
// same, within the ceiling.
TEST(ReadFile, ReadsRegularFilesToTheirEnd) {
    test::ScratchFolder folder;
    std::vector<std::uint8_t> out = {1};
    EXPECT_FALSE(ReadFile(folder.Path().string(), out, kPiece));
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(ReadFile((folder.Path() / "missing").string(), out, kPiece));
    EXPECT_FALSE(ReadFile("", out, kPiece));

    const std::string status = "/proc/self/status";
    ASSERT_EQ(fs::file_size(status), 0u);
    ASSERT_TRUE(ReadFile(status, out, kPiece));
    const std::string text(out.begin(), out.end());
    EXPECT_EQ(text.rfind("Name:", 0), 0u) << text;
    EXPECT_NE(text.find("\nPid:"), std::string::npos) << text;
    EXPECT_FALSE(ReadFile(status, out, 10));
    EXPECT_TRUE(out.empty());
}

// Host threads may have small stacks: a read needs no large buffer on the
// stack of its thread.
TEST(ReadFile, ReadsOnAThreadWithASmallStack) {
    test::ScratchFolder folder;
    struct Job {
        std::string path;
        std::vector<std::uint8_t> out;
        bool read = false;
    } job{(folder.Path() / "file.bin").string(), {}, false};
    const std::vector<std::uint8_t> bytes = Pattern(2 * kPiece + 3);
    Write(job.path, bytes);

    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    const std::size_t stack =
        std::max<std::size_t>(kPiece, static_cast<std::size_t>(sysconf(_SC_THREAD_STACK_MIN)));
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, stack), 0);
    pthread_t thread;
    ASSERT_EQ(pthread_create(
                  &thread, &attributes,
                  [](void* arg) -> void* {
                      Job& j = *static_cast<Job*>(arg);
                      j.read = ReadFile(j.path, j.out, 4 * kPiece);
                      return nullptr;
                  },
                  &job),
              0);
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
    pthread_attr_destroy(&attributes);
    EXPECT_TRUE(job.read);
    EXPECT_EQ(job.out, bytes);
}

}  // namespace
}  // namespace capsdb::platform
