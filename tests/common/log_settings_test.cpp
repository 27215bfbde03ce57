/*
 * Tests how ReadLogSettingsFile and LoadLogSettings read pexa_core_log.ini from the folder of a
 * module whose file name is recorded for a local handle. Debug output is captured into a vector.
 * SetUp makes a per-test temporary folder and registers the module path and the debug sink;
 * TearDown clears the global ModuleHandle, drops both registrations and deletes the folder. The
 * reading test seeds every output with -7 or "kept", so each case shows which values were
 * overwritten before parsing stopped. Later tests cover an unknown module folder, the need for
 * ModuleHandle, and re-reading after the file changes; the last test checks FindProfileValue's
 * section and key parsing on raw bytes.
 */
#include "capsdb/common/log_settings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "capsdb/platform/debug_output.h"
#include "capsdb/platform/ini_file.h"

namespace capsdb {
namespace {

namespace fs = std::filesystem;

// Exact text that one unreadable-value report must carry; captured output is compared against it.
constexpr std::u16string_view kUnreadable = u"log setting file cannot read.";

// A module "loaded" from a temporary folder, with the debugger output
// captured.
class LogSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The random seed and the test name make the folder distinct per test and run, and
        // remove_all clears anything left by an aborted earlier run.
        folder_ = fs::temp_directory_path() /
                  ("capsdb_log_settings_" +
                   std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        // Records a module file inside the temporary folder, so the settings file is looked for
        // beside capsdb.so there; that file itself is never created.
        platform::SetModuleFileNameForTesting(Handle(),
                                              fs::path(folder_ / "capsdb.so").u16string());
        // Every debug string is appended to debug_, which the tests compare with kUnreadable or
        // expect to stay empty.
        platform::SetDebugOutputSink(
            [this](std::u16string_view text) { debug_.emplace_back(text); });
    }

    void TearDown() override {
        // Some tests set the global ModuleHandle; clearing it keeps a later test from starting
        // with a handle it did not set.
        ModuleHandle = nullptr;
        platform::SetModuleFileNameForTesting(Handle(), u"");
        platform::SetDebugOutputSink({});
        fs::remove_all(folder_);
    }

    // The address of a function-local static gives a non-null handle that stays the same for the
    // whole run and is used only as a key for the recorded module name.
    static platform::InstanceHandle Handle() {
        static const int anchor = 0;
        return &anchor;
    }

    void WriteSettings(const std::string& content) {
        // Binary mode keeps CR LF and any other bytes exactly as given; the temporary stream is
        // flushed and closed at the end of the statement.
        std::ofstream(folder_ / "pexa_core_log.ini", std::ios::binary) << content;
    }

    fs::path folder_;
    std::vector<std::u16string> debug_;
};

TEST_F(LogSettingsTest, ReadsEachValueUntilOneIsNotAWholeNumber) {
    const std::string longName(300, 'n');
    // Each row gives the outputs expected after one call; -7 and "kept" mean the reader never
    // wrote that output. The lowest 32-bit value is written as -2147483647 - 1 because 2147483648
    // alone does not fit an int.
    const struct {
        const char* name;
        std::optional<std::string> file;  // nullopt: no settings file
        std::int32_t target, level, output;
        std::u16string fileName;
        bool unreadable;
    } cases[] = {
        {"no file", std::nullopt, 0, 0, 0, u"kept", false},
        {"no section", "[other]\ntarget=9\n", 0, 0, 0, u"kept", false},
        {"all values", "[pexa]\ntarget=1\nlevel=2\noutput=3\nfilename=/var/log/core.log\n", 1, 2, 3,
         u"/var/log/core.log", false},
        {"names in any case, blanks and CR LF",
         "  [ PEXA ]\r\n Target =  12 \r\nLEVEL=\t-3\r\nOutPut=+4\r\n", 12, -3, 4, u"kept", false},
        {"empty values read as 0 and keep the file name",
         "[pexa]\ntarget=\nlevel=\noutput=\nfilename=\n", 0, 0, 0, u"kept", false},
        {"only the pexa section counts", "[other]\ntarget=9\n[pexa]\nlevel=1\n[more]\noutput=5\n",
         0, 1, 0, u"kept", false},
        {"the first pexa section counts", "[pexa]\ntarget=1\n[pexa]\ntarget=2\nlevel=2\n", 1, 0, 0,
         u"kept", false},
        {"the 32-bit limits", "[pexa]\ntarget=2147483647\nlevel=-2147483648\n", 2147483647,
         -2147483647 - 1, 0, u"kept", false},
        {"target abc stops everything", "[pexa]\ntarget=abc\nlevel=5\noutput=6\nfilename=x.log\n",
         -7, -7, -7, u"kept", true},
        {"a bad level keeps the target", "[pexa]\ntarget=4\nlevel=1 2\noutput=6\nfilename=x.log\n",
         4, -7, -7, u"kept", true},
        {"an out-of-range output", "[pexa]\ntarget=1\nlevel=2\noutput=2147483648\nfilename=x.log\n",
         1, 2, -7, u"kept", true},
        {"a lone sign", "[pexa]\ntarget=-\n", -7, -7, -7, u"kept", true},
        {"a quoted number", "[pexa]\ntarget=\"1\"\n", -7, -7, -7, u"kept", true},
        {"a long file name is cut to 259 characters", "[pexa]\nfilename=" + longName + "\n", 0, 0,
         0, std::u16string(259, u'n'), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts without a file, so a nullopt row really tests a missing file rather
        // than one left by the previous row.
        fs::remove(folder_ / "pexa_core_log.ini");
        if (c.file) WriteSettings(*c.file);
        debug_.clear();
        // -7 differs from anything a row parses, so an output the reader stopped before can be
        // told apart from one it set to 0.
        std::int32_t target = -7, level = -7, output = -7;
        std::u16string fileName = u"kept";
        ReadLogSettingsFile(Handle(), target, level, output, fileName);
        EXPECT_EQ(target, c.target);
        EXPECT_EQ(level, c.level);
        EXPECT_EQ(output, c.output);
        EXPECT_EQ(fileName, c.fileName);
        // One bad value gives exactly one report, whatever values follow it in the file.
        if (c.unreadable) {
            ASSERT_EQ(debug_.size(), 1u);
            EXPECT_EQ(debug_[0], kUnreadable);
        } else {
            EXPECT_TRUE(debug_.empty());
        }
    }
}

TEST_F(LogSettingsTest, UnknownModuleFolderReadsNothing) {
    // A settings file in the working folder must not be picked up when the
    // module's own folder is unknown.
    const fs::path previous = fs::current_path();
    // Putting the settings file in the working folder shows that the reader does not fall back to
    // a relative path.
    fs::current_path(folder_);
    WriteSettings("[pexa]\ntarget=5\n");
    // This handle is never given a file name, so no module folder is known for it.
    static const int unknownModule = 0;
    std::int32_t target = -7, level = -7, output = -7;
    std::u16string fileName = u"kept";
    ReadLogSettingsFile(&unknownModule, target, level, output, fileName);
    // The working folder is restored right after the call so that later tests do not run inside
    // folder_, which TearDown deletes.
    fs::current_path(previous);
    EXPECT_EQ(target, -7);
    EXPECT_EQ(fileName, u"kept");
    EXPECT_TRUE(debug_.empty());
}

// With ModuleHandle null the load answers false and reads nothing, so the bad value is not
// reported; once the handle is set it answers true even for an unreadable file, and true again
// when the file is gone.
TEST_F(LogSettingsTest, LoadNeedsTheModuleHandleAndNeverFails) {
    WriteSettings("[pexa]\ntarget=abc\n");
    ModuleHandle = nullptr;
    EXPECT_FALSE(LoadLogSettings());
    EXPECT_TRUE(debug_.empty());

    ModuleHandle = Handle();
    EXPECT_TRUE(LoadLogSettings());
    EXPECT_EQ(debug_, std::vector<std::u16string>{std::u16string(kUnreadable)});

    fs::remove(folder_ / "pexa_core_log.ini");
    debug_.clear();
    EXPECT_TRUE(LoadLogSettings());
    EXPECT_TRUE(debug_.empty());
}

TEST_F(LogSettingsTest, EachLoadAnswersForTheFileAsItIsThen) {
    ModuleHandle = Handle();
    const fs::path file = folder_ / "pexa_core_log.ini";
    const auto settle = [&] {
        // Backdates the file's modification time by one hour, so the calls that follow see a file
        // that has not just been written.
        fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(1));
    };
    const std::vector<std::u16string> none;
    // Expected captured output after n unreadable reports; debug_ is never cleared in this test,
    // so reports accumulate.
    const auto reports = [](std::size_t n) {
        return std::vector<std::u16string>(n, std::u16string(kUnreadable));
    };

    // A good file, settled: read, and unchanged it stays good.
    WriteSettings("[pexa]\ntarget=7\n");
    settle();
    EXPECT_TRUE(LoadLogSettings());
    EXPECT_TRUE(LoadLogSettings());
    EXPECT_EQ(debug_, none);

    // A bad value written later, the file's size unchanged, is reported at
    // the next call, and at each call after it, settled or not.
    WriteSettings("[pexa]\ntarget=x\n");
    EXPECT_TRUE(LoadLogSettings());
    // The rewrite keeps the file's length, yet the first load after it reports, and the next load
    // reports again.
    EXPECT_EQ(debug_, reports(1));
    EXPECT_TRUE(LoadLogSettings());
    EXPECT_EQ(debug_, reports(2));
    settle();
    EXPECT_TRUE(LoadLogSettings());
    EXPECT_TRUE(LoadLogSettings());
    // Backdating the bad file does not silence it: the two further loads bring the count to four.
    EXPECT_EQ(debug_, reports(4));

    // Put right again: silent.
    WriteSettings("[pexa]\ntarget=8\n");
    EXPECT_TRUE(LoadLogSettings());
    // The good value adds no report, so the count stays at four.
    EXPECT_EQ(debug_, reports(4));
    // Removed: the defaults, silently.
    fs::remove(file);
    EXPECT_TRUE(LoadLogSettings());
    EXPECT_EQ(debug_, reports(4));
}

// A file rewritten in place at the same size with its modification time put
// back (as copies that keep times, archive tools and touch -r leave it) is
// read again: its change time tells it from the file read before.
TEST_F(LogSettingsTest, AFileRewrittenWithItsTimePutBackIsReadAgain) {
    ModuleHandle = Handle();
    const fs::path file = folder_ / "pexa_core_log.ini";
    WriteSettings("[pexa]\ntarget=7\n");
    // Both versions get this same modification time, and their contents have the same length.
    const auto written = fs::file_time_type::clock::now() - std::chrono::hours(1);
    fs::last_write_time(file, written);
    // Past the tick in which a reading is never reused: this one is.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    EXPECT_TRUE(LoadLogSettings());
    EXPECT_TRUE(LoadLogSettings());
    EXPECT_TRUE(debug_.empty());

    // Same length as the target=7 file, and the old modification time is restored next.
    WriteSettings("[pexa]\ntarget=x\n");
    fs::last_write_time(file, written);
    EXPECT_TRUE(LoadLogSettings());
    EXPECT_EQ(debug_, std::vector<std::u16string>{std::u16string(kUnreadable)});
}

// Values are expected decoded from UTF-8 to UTF-16, and each invalid byte here, 0xFF and the
// unfinished 0xC3, becomes one U+FFFD. A leading byte-order mark is skipped, a section line
// without ']' still opens pexa, and a key before any section is ignored.
TEST(ProfileValueTest, FindsValuesAsTheSystemReaderDoes) {
    const struct {
        const char* name;
        std::string content;
        std::optional<std::u16string> value;
    } cases[] = {
        {"byte-order mark", "\xEF\xBB\xBF[pexa]\nkey=v\n", u"v"},
        {"UTF-8 value", "[pexa]\nkey= caf\xC3\xA9 \xF0\x9F\x98\x80\n", u"caf\u00E9 \U0001F600"},
        {"bytes that are not UTF-8",
         "[pexa]\nkey=a\xFF\xC3"
         "b\n",
         u"a\uFFFD\uFFFDb"},
        {"first equals sign splits", "[pexa]\nkey=a=b\n", u"a=b"},
        {"first key counts", "[pexa]\nkey=1\nkey=2\n", u"1"},
        {"line without equals sign", "[pexa]\nkey\n", std::nullopt},
        {"key before any section", "key=1\n[pexa]\n", std::nullopt},
        {"section without closing bracket", "[pexa\nkey=1\n", u"1"},
        {"last line without line feed", "[pexa]\nkey=1", u"1"},
        {"empty content", "", std::nullopt},
        {"only a section line", "[", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // nullopt means no value was found; FindProfileValue takes the raw bytes, so decoding is
        // checked along with lookup.
        EXPECT_EQ(platform::FindProfileValue(c.content, u"pexa", u"key"), c.value);
    }
}

}  // namespace
}  // namespace capsdb
