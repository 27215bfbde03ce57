/*
 * Tests how a printer's data folder path is built from the common application data folder, which
 * is forced through a platform test hook and reset after each test. The path is the application
 * folder, a fixed driver folder, and then each non-empty name escaped and followed by a slash. The
 * second name is dropped when the first is empty.
 */
#include "capsdb/common/data_folder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "capsdb/platform/system.h"

namespace capsdb {
namespace {

class DataFolderTest : public ::testing::Test {
protected:
    // Resetting here keeps the forced folder from leaking into later tests.
    void TearDown() override { platform::ResetSystemForTesting(); }
};

TEST_F(DataFolderTest, BuildsTheFolderFromEscapedNames) {
    platform::SetCommonAppDataFolderForTesting(u"/var/lib");
    const struct {
        std::u16string first, second, folder;
    } cases[] = {
        {u"My:Printer", u"", u"/var/lib/KELVO_DRV/My_3APrinter/"},
        {u"", u"", u"/var/lib/KELVO_DRV/"},
        {u"", u"ignored", u"/var/lib/KELVO_DRV/"},
        {u"drv", u"queue/1", u"/var/lib/KELVO_DRV/drv/queue_2F1/"},
        {u"a\\b*?", u"", u"/var/lib/KELVO_DRV/a_5Cb_2A_3F/"},
        {u"../etc", u"", u"/var/lib/KELVO_DRV/.._2Fetc/"},
        // Names of dots alone would leave the folder: their dots are escaped.
        {u"..", u"", u"/var/lib/KELVO_DRV/_2E_2E/"},
        {u".", u"..", u"/var/lib/KELVO_DRV/_2E/_2E_2E/"},
        {u"...", u"", u"/var/lib/KELVO_DRV/_2E_2E_2E/"},
        {u"a.", u"", u"/var/lib/KELVO_DRV/a./"},
    };
    // Each reserved character becomes "_" and two uppercase hex digits, so ':' gives "_3A". Only
    // names made wholly of dots have their dots escaped.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.first.begin(), c.first.end()));
        EXPECT_EQ(GetPrinterDataFolder(c.first, c.second), c.folder);
    }
}

// Without an application data folder the result is empty, whatever the names are.
TEST_F(DataFolderTest, NoApplicationDataFolderMeansNoDataFolder) {
    platform::SetCommonAppDataFolderForTesting(std::nullopt);
    EXPECT_EQ(GetPrinterDataFolder(u"drv", u""), u"");
    EXPECT_EQ(GetPrinterDataFolder(u"", u""), u"");
}

TEST_F(DataFolderTest, EscapeFileNameEscapesTheTenReservedCharacters) {
    EXPECT_EQ(EscapeFileName(u"a/b:c_d"), u"a_2Fb_3Ac_d");
    EXPECT_EQ(EscapeFileName(u"\t\"*/:<>?\\|"), u"_09_22_2A_2F_3A_3C_3E_3F_5C_7C");
    // Already escaped text is kept, so two names can escape alike.
    EXPECT_EQ(EscapeFileName(u"a_2Fb"), EscapeFileName(u"a/b"));
    // Dots inside a name, accented letters and surrogate pairs pass through unchanged.
    EXPECT_EQ(EscapeFileName(u"plain name.\x00E9\xD83D\xDE00"), u"plain name.\x00E9\xD83D\xDE00");
}

}  // namespace
}  // namespace capsdb
