// Tests of the ZIP package reader and writer. Packages are written by the tests
// themselves: with ZipArchiveWriter, or with minizip directly for members the
// writer cannot make (directories, raw data with a chosen CRC and size).
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "capsdb/common/creation_budget.h"
#include "capsdb/zip/zip_archive_reader.h"
#include "capsdb/zip/zip_archive_writer.h"
#include "capsdb/zip/zip_entry.h"

namespace capsdb {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

Bytes ToBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

std::u16string Wide(std::string_view ascii) { return std::u16string(ascii.begin(), ascii.end()); }

std::string Narrow(std::u16string_view text) {
    std::string out;
    for (char16_t unit : text) out.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
    return out;
}

// Contents that deflate well and span several 2048-byte read chunks.
Bytes LargeContents() {
    Bytes bytes;
    for (int i = 0; i < 10000; ++i)
        bytes.push_back(static_cast<std::uint8_t>("model data "[i % 11]));
    return bytes;
}

class ZipArchiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "zip_archive_test_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    std::u16string PathOf(const std::string& name) const { return (dir_ / name).u16string(); }

    struct Member {
        std::u16string name;
        Bytes contents;
        ZipEntryTime time{};
    };

    // Writes a package with ZipArchiveWriter and checks that every member and
    // the close were accepted.
    std::u16string WritePackage(const std::string& fileName, const std::vector<Member>& members) {
        std::u16string path = PathOf(fileName);
        auto writer = ZipArchiveWriter::Create(path);
        EXPECT_NE(writer, nullptr);
        if (writer == nullptr) return path;
        for (const Member& member : members) {
            EXPECT_TRUE(writer->AddEntry(member.name, member.contents, member.time))
                << Narrow(member.name);
        }
        EXPECT_TRUE(writer->Close());
        return path;
    }

    Bytes ReadFileBytes(const std::u16string& path) const {
        std::ifstream in(fs::path(path), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    void WriteFileBytes(const std::u16string& path, const Bytes& bytes) const {
        std::ofstream out(fs::path(path), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }

    fs::path dir_;
};

// A member written through minizip's raw interface: the bytes are stored as
// given (method 0) and the CRC and uncompressed size are what the test says.
struct RawMember {
    std::string name;
    Bytes data;
    uLong crc;
    ZPOS64_T declaredSize;
    uLong externalAttributes = 0;
};

void WriteRawPackage(const fs::path& path, const std::vector<RawMember>& members) {
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zip, nullptr);
    for (const RawMember& member : members) {
        zip_fileinfo info{};
        info.tmz_date.tm_year = 2010;
        info.tmz_date.tm_mon = 4;
        info.tmz_date.tm_mday = 6;
        info.tmz_date.tm_hour = 7;
        info.tmz_date.tm_min = 8;
        info.tmz_date.tm_sec = 10;
        info.external_fa = member.externalAttributes;
        ASSERT_EQ(zipOpenNewFileInZip2(zip, member.name.c_str(), &info, nullptr, 0, nullptr, 0,
                                       nullptr, 0, 0, 1),
                  ZIP_OK);
        if (!member.data.empty()) {
            ASSERT_EQ(zipWriteInFileInZip(zip, member.data.data(),
                                          static_cast<unsigned>(member.data.size())),
                      ZIP_OK);
        }
        ASSERT_EQ(zipCloseFileInZipRaw64(zip, member.declaredSize, member.crc), ZIP_OK);
    }
    ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
}

uLong Crc(const Bytes& bytes) {
    return crc32(crc32(0, nullptr, 0), bytes.data(), static_cast<uInt>(bytes.size()));
}

TEST(NormaliseEntryNameTest, BringsLookupNamesIntoKeyForm) {
    struct Case {
        std::u16string in;
        std::u16string out;
    };
    const Case cases[] = {
        {u"Data/Model.PSD", u"data/model.psd"},
        {u"DATA\\model.psd", u"data/model.psd"},
        {u"./data/model.psd", u"data/model.psd"},
        {u"/data/model.psd", u"data/model.psd"},
        // Backslashes become slashes before the leading "./" is removed.
        {u".\\data\\model.psd", u"data/model.psd"},
        // Only one leading "./" or "/" is removed, and never both.
        {u"././a", u"./a"},
        {u"//a", u"/a"},
        {u"./", u""},
        {u"a/./B", u"a/./b"},
        {u"", u""},
        // Only A to Z are lower-cased.
        {u"\u00C4BC\u00DF", u"\u00C4bc\u00DF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.in));
        EXPECT_EQ(NormaliseEntryName(c.in), c.out);
    }
}

TEST_F(ZipArchiveTest, LooksUpMembersByNormalisedNameBeforeAndAfterTheMapIsFilled) {
    const Bytes model = LargeContents();
    const Bytes other = ToBytes("other");
    const Bytes umlaut = ToBytes("umlaut");
    std::u16string path = WritePackage(
        "lookup.psz",
        {{u"Data/Model.PSD", model}, {u"other.bin", other}, {u"Gr\u00F6\u00DFe.TXT", umlaut}});
    struct Case {
        std::u16string lookup;
        const Bytes* expected;  // null: not found
    };
    const Case cases[] = {
        {u"DATA\\model.psd", &model},
        {u"./data/model.psd", &model},
        {u"/data/model.psd", &model},
        {u".\\data\\model.psd", &model},
        {u"data/model.psd", &model},
        {u"OTHER.BIN", &other},
        {u"gr\u00F6\u00DFe.txt", &umlaut},
        // Letters outside A to Z are compared as they are.
        {u"GR\u00D6\u00DFE.txt", nullptr},
        {u"data/model", nullptr},
        {u"model.psd", nullptr},
        {u"data", nullptr},
        {u"", nullptr},
    };
    for (bool mapFilled : {false, true}) {
        auto reader = ZipArchiveReader::Create(path);
        ASSERT_NE(reader, nullptr);
        if (mapFilled) {
            ASSERT_EQ(reader->ListEntryNames().size(), 3u);
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(Narrow(c.lookup) + (mapFilled ? " (map filled)" : " (no map)"));
            Bytes out = ToBytes("stale");
            bool found = reader->ReadEntry(c.lookup, out);
            EXPECT_EQ(found, c.expected != nullptr);
            if (c.expected != nullptr) {
                EXPECT_EQ(out, *c.expected);
            } else {
                EXPECT_TRUE(out.empty());  // emptied even when nothing is found
            }
        }
    }
}

TEST_F(ZipArchiveTest, ListsStoredNamesLowerCasedSkippingDirectoriesAndLaterDuplicates) {
    const std::string fitting(259, 'f');  // fits the 260-byte name buffer with its NUL
    const std::string tooLong(300, 'x');
    const fs::path path = dir_ / "listing.psz";
    const Bytes first = ToBytes("first"), second = ToBytes("second"), lead = ToBytes("lead");
    const Bytes back = ToBytes("back"), fits = ToBytes("fits"), cut = ToBytes("cut");
    WriteRawPackage(path, {
                              {"./Lead.txt", lead, Crc(lead), lead.size()},
                              {"Folder/", {}, 0, 0, 0x10},
                              {"B.txt", first, Crc(first), first.size()},
                              {"Sub\\Back.TXT", back, Crc(back), back.size()},
                              {"b.TXT", second, Crc(second), second.size()},
                              {fitting, fits, Crc(fits), fits.size()},
                              {tooLong, cut, Crc(cut), cut.size()},
                          });

    const std::vector<std::u16string> expected = {u"./lead.txt", u"b.txt", Wide(fitting),
                                                  u"sub\\back.txt"};
    auto reader = ZipArchiveReader::Create(path.u16string());
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->ListEntryNames(), expected);

    auto map = reader->GetEntryMap();
    ASSERT_EQ(map.size(), expected.size());
    std::vector<std::u16string> keys;
    for (const auto& [name, position] : map) {
        keys.push_back(name);
        Bytes out;
        EXPECT_TRUE(reader->ReadEntryAt(position, out)) << Narrow(name);
    }
    EXPECT_EQ(keys, expected);
    Bytes out;
    ASSERT_TRUE(reader->ReadEntryAt(map.at(u"b.txt"), out));
    EXPECT_EQ(out, first);
}

// What reading the accepted members takes of the file: the stored sizes of
// the members that a read of their names reaches (the first of a name), and
// none of a member recorded beyond the ceiling, which is never read.
TEST_F(ZipArchiveTest, StoredBytesCountTheMembersThatReadsOfTheAcceptedNamesReach) {
    const fs::path path = dir_ / "stored.psz";
    const Bytes model(300, 'm'), first = ToBytes("first"), second = ToBytes("second!");
    const Bytes big(40, 'b');
    WriteRawPackage(path, {
                              {"Model.psd", model, Crc(model), model.size()},
                              {"Folder/", {}, 0, 0, 0x10},
                              {"B.txt", first, Crc(first), first.size()},
                              {"b.TXT", second, Crc(second), second.size()},
                              {"big.psd", big, Crc(big), ZipArchiveReader::kMaxEntrySize + 1},
                          });
    auto reader = ZipArchiveReader::Create(path.u16string());
    ASSERT_NE(reader, nullptr);
    const auto psd = [](std::u16string_view name) { return name.ends_with(u".psd"); };
    EXPECT_EQ(reader->StoredBytes(psd), model.size());
    EXPECT_EQ(reader->StoredBytes([](std::u16string_view) { return true; }),
              model.size() + first.size());
    EXPECT_EQ(reader->StoredBytes([](std::u16string_view) { return false; }), 0u);
    Bytes out;
    EXPECT_FALSE(reader->ReadEntry(u"big.psd", out));
    ASSERT_TRUE(reader->ReadEntry(u"b.txt", out));
    EXPECT_EQ(out, first);
}

TEST_F(ZipArchiveTest, LookupsAgreeWithTheListingBeforeAndAfterTheMapIsFilled) {
    const std::string fitting(259, 'f');
    const std::string tooLong(300, 'x');
    const fs::path path = dir_ / "lookups.psz";
    const Bytes first = ToBytes("first"), second = ToBytes("second"), lead = ToBytes("lead");
    const Bytes fits = ToBytes("fits"), cut = ToBytes("cut");
    WriteRawPackage(path, {
                              {"./Lead.txt", lead, Crc(lead), lead.size()},
                              {"Folder/", {}, 0, 0, 0x10},
                              {"B.txt", first, Crc(first), first.size()},
                              {"b.TXT", second, Crc(second), second.size()},
                              {fitting, fits, Crc(fits), fits.size()},
                              {tooLong, cut, Crc(cut), cut.size()},
                          });
    struct Case {
        std::u16string lookup;
        const Bytes* expected;
    };
    const Case cases[] = {
        {u"b.txt", &first},  // of two names that differ in case, the earlier wins
        {Wide(fitting), &fits},
        // A stored "./" is kept in the listing but removed from a lookup.
        {u"./lead.txt", nullptr},
        {u"lead.txt", nullptr},
        {u"folder/", nullptr},  // directories are not members to read
        // A name longer than the name buffer is never found, not even under
        // the part of it that would fit.
        {Wide(tooLong), nullptr},
        {Wide(tooLong.substr(0, 255)), nullptr},
        {Wide(tooLong.substr(0, 259)), nullptr},
    };
    for (bool mapFilled : {false, true}) {
        auto reader = ZipArchiveReader::Create(path.u16string());
        ASSERT_NE(reader, nullptr);
        if (mapFilled) reader->GetEntryMap();
        for (const Case& c : cases) {
            SCOPED_TRACE(Narrow(c.lookup).substr(0, 40) +
                         (mapFilled ? " (map filled)" : " (no map)"));
            Bytes out;
            EXPECT_EQ(reader->ReadEntry(c.lookup, out), c.expected != nullptr);
            if (c.expected != nullptr) {
                EXPECT_EQ(out, *c.expected);
            }
        }
    }
}

TEST_F(ZipArchiveTest, ReadEntryAtAppendsWhileReadEntryReplaces) {
    std::u16string path =
        WritePackage("append.psz", {{u"a.txt", ToBytes("alpha")}, {u"b.txt", ToBytes("beta")}});
    auto reader = ZipArchiveReader::Create(path);
    ASSERT_NE(reader, nullptr);
    auto map = reader->GetEntryMap();
    ASSERT_EQ(map.size(), 2u);

    Bytes out = ToBytes("x-");
    ASSERT_TRUE(reader->ReadEntryAt(map.at(u"a.txt"), out));
    ASSERT_TRUE(reader->ReadEntryAt(map.at(u"b.txt"), out));
    EXPECT_EQ(out, ToBytes("x-alphabeta"));

    ASSERT_TRUE(reader->ReadEntry(u"B.TXT", out));
    EXPECT_EQ(out, ToBytes("beta"));
}

TEST_F(ZipArchiveTest, ReadEntryAtRejectsPositionsThatNameNoMember) {
    std::u16string path = WritePackage("positions.psz", {{u"a.txt", ToBytes("alpha")}});
    auto reader = ZipArchiveReader::Create(path);
    ASSERT_NE(reader, nullptr);
    const ZipEntryPosition valid = reader->GetEntryMap().at(u"a.txt");
    const ZipEntryPosition cases[] = {
        ZipEntryPosition{},               // taken while no member was current
        {valid.offset + 1, valid.index},  // not at a directory record
        {0, 0},                           // the local header, not the directory
        {0xFFFFFF00u, 0},                 // beyond the end of the file
    };
    for (const ZipEntryPosition& position : cases) {
        SCOPED_TRACE(std::to_string(position.offset));
        Bytes out;
        EXPECT_FALSE(reader->ReadEntryAt(position, out));
        EXPECT_TRUE(out.empty());
    }
    Bytes out;
    EXPECT_TRUE(reader->ReadEntryAt(valid, out));
    EXPECT_EQ(out, ToBytes("alpha"));
}

TEST_F(ZipArchiveTest, CurrentEntryNameFollowsTheReader) {
    std::u16string path =
        WritePackage("current.psz", {{u"First/One.TXT", ToBytes("1")}, {u"Two.txt", ToBytes("2")}});
    auto reader = ZipArchiveReader::Create(path);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->GetCurrentEntryName(),
              u"first/one.txt");  // an opened archive stands on its first member
    Bytes out;
    ASSERT_TRUE(reader->ReadEntry(u"two.txt", out));
    EXPECT_EQ(reader->GetCurrentEntryName(), u"two.txt");
}

TEST_F(ZipArchiveTest, MemberTimesRoundTripAtTwoSecondResolution) {
    struct Case {
        const char* label;
        ZipEntryTime written;
        ZipEntryTime read;
    };
    const Case cases[] = {
        {"end of 2009", {2009, 12, 31, 23, 59, 58}, {2009, 12, 31, 23, 59, 58}},
        {"odd second", {2009, 12, 31, 23, 59, 59}, {2009, 12, 31, 23, 59, 58}},
        {"leap day", {2024, 2, 29, 13, 7, 1}, {2024, 2, 29, 13, 7, 0}},
        {"default time", ZipEntryTime{}, {1980, 1, 1, 0, 0, 0}},
    };
    std::vector<Member> members;
    for (const Case& c : cases) members.push_back({Wide(c.label), ToBytes(c.label), c.written});
    std::u16string path = WritePackage("times.psz", members);

    auto reader = ZipArchiveReader::Create(path);
    ASSERT_NE(reader, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(reader->GetEntryTime(Wide(c.label)), c.read);
        EXPECT_EQ(reader->GetEntryTime(NormaliseEntryName(Wide(c.label))), c.read);
    }
    EXPECT_EQ(reader->GetEntryTime(u"missing"), ZipEntryTime{});
    EXPECT_EQ(reader->GetEntryTime(u""), ZipEntryTime{});
}

TEST_F(ZipArchiveTest, DirectoryMembersHaveATimeButNoContents) {
    const fs::path path = dir_ / "dir.psz";
    WriteRawPackage(path, {{"Folder/", {}, 0, 0, 0x10}});
    auto reader = ZipArchiveReader::Create(path.u16string());
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->GetEntryTime(u"folder/"), (ZipEntryTime{2010, 5, 6, 7, 8, 10}));
    Bytes out;
    EXPECT_FALSE(reader->ReadEntry(u"folder/", out));
    EXPECT_TRUE(reader->ListEntryNames().empty());
}

TEST_F(ZipArchiveTest, WriterRefusesEmptyNamesAndContentsAndWritesNothingForThem) {
    std::u16string path = PathOf("refused.psz");
    auto writer = ZipArchiveWriter::Create(path);
    ASSERT_NE(writer, nullptr);
    EXPECT_FALSE(writer->AddEntry(u"", ToBytes("data"), {}));
    EXPECT_FALSE(writer->AddEntry(u"empty.txt", {}, {}));
    EXPECT_TRUE(writer->AddEntry(u"kept.txt", ToBytes("kept"), {}));
    ASSERT_TRUE(writer->Close());
    // A closed writer takes nothing more and cannot close again.
    EXPECT_FALSE(writer->AddEntry(u"late.txt", ToBytes("late"), {}));
    EXPECT_FALSE(writer->Close());

    auto reader = ZipArchiveReader::Create(path);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->ListEntryNames(), std::vector<std::u16string>{u"kept.txt"});
}

TEST_F(ZipArchiveTest, WriterCreatesTruncatesAndAppends) {
    std::u16string path = WritePackage("modes.psz", {{u"old.txt", ToBytes("old")}});
    // Create starts a new archive over an existing file.
    WritePackage("modes.psz", {{u"Kept.txt", ToBytes("kept")}});
    {
        ZipArchiveWriter writer;
        ASSERT_TRUE(writer.Open(path, true));
        ASSERT_TRUE(writer.AddEntry(u"Added.txt", ToBytes("added"), {}));
        ASSERT_TRUE(writer.Close());
    }
    auto reader = ZipArchiveReader::Create(path);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->ListEntryNames(), (std::vector<std::u16string>{u"added.txt", u"kept.txt"}));
    Bytes out;
    EXPECT_TRUE(reader->ReadEntry(u"kept.txt", out));
    EXPECT_EQ(out, ToBytes("kept"));

    // A writer destroyed without Close still finishes its archive.
    std::u16string unclosedPath = PathOf("unclosed.psz");
    {
        auto writer = ZipArchiveWriter::Create(unclosedPath);
        ASSERT_NE(writer, nullptr);
        ASSERT_TRUE(writer->AddEntry(u"member.txt", ToBytes("member"), {}));
    }
    auto unclosed = ZipArchiveReader::Create(unclosedPath);
    ASSERT_NE(unclosed, nullptr);
    EXPECT_TRUE(unclosed->ReadEntry(u"member.txt", out));
    EXPECT_EQ(out, ToBytes("member"));

    // Without members that is the bare end-of-directory record.
    std::u16string emptyPath = PathOf("empty.psz");
    ASSERT_NE(ZipArchiveWriter::Create(emptyPath), nullptr);
    Bytes endRecord(22, 0);
    endRecord[0] = 'P', endRecord[1] = 'K', endRecord[2] = 5, endRecord[3] = 6;
    EXPECT_EQ(ReadFileBytes(emptyPath), endRecord);
}

TEST_F(ZipArchiveTest, OpenFailuresAreReportedByResult) {
    WriteFileBytes(PathOf("text.psz"), ToBytes("this is not a package"));
    WriteFileBytes(PathOf("zero.psz"), {});
    fs::create_directory(dir_ / "folder.psz");
    for (const char* name : {"missing.psz", "text.psz", "zero.psz", "folder.psz"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ZipArchiveReader::Create(PathOf(name)), nullptr);
    }
    EXPECT_EQ(ZipArchiveReader::Create(u""), nullptr);
    EXPECT_EQ(ZipArchiveWriter::Create(PathOf("no/such/folder.psz")), nullptr);
    EXPECT_EQ(ZipArchiveWriter::Create(u""), nullptr);
    ZipArchiveWriter appender;
    EXPECT_FALSE(appender.Open(PathOf("missing.psz"), true));
    EXPECT_FALSE(fs::exists(dir_ / "missing.psz"));

    // A reader that never opened an archive answers every request with failure.
    ZipArchiveReader closed;
    Bytes out;
    EXPECT_TRUE(closed.ListEntryNames().empty());
    EXPECT_TRUE(closed.GetEntryMap().empty());
    EXPECT_FALSE(closed.ReadEntry(u"a", out));
    EXPECT_FALSE(closed.ReadEntryAt({0, 0}, out));
    EXPECT_EQ(closed.GetEntryTime(u"a"), ZipEntryTime{});
    EXPECT_EQ(closed.GetCurrentEntryName(), u"");
}

TEST_F(ZipArchiveTest, ReopeningAReaderForgetsTheOldArchive) {
    std::u16string first = WritePackage("first.psz", {{u"one.txt", ToBytes("1")}});
    std::u16string second = WritePackage("second.psz", {{u"two.txt", ToBytes("2")}});
    auto reader = ZipArchiveReader::Create(first);
    ASSERT_NE(reader, nullptr);
    ASSERT_EQ(reader->ListEntryNames(), std::vector<std::u16string>{u"one.txt"});
    ASSERT_TRUE(reader->Open(second));
    EXPECT_EQ(reader->ListEntryNames(), std::vector<std::u16string>{u"two.txt"});
    Bytes out;
    EXPECT_FALSE(reader->ReadEntry(u"one.txt", out));
}

TEST_F(ZipArchiveTest, AWriterHoldsItsFileExclusively) {
    std::u16string path = WritePackage("held.psz", {{u"good.txt", ToBytes("good")}});
    {
        auto reader = ZipArchiveReader::Create(path);
        ASSERT_NE(reader, nullptr);
        // While the package is being read it is not replaced.
        EXPECT_EQ(ZipArchiveWriter::Create(path), nullptr);
        Bytes out;
        EXPECT_TRUE(reader->ReadEntry(u"good.txt", out));
        EXPECT_EQ(out, ToBytes("good"));
    }
    auto writer = ZipArchiveWriter::Create(path);
    ASSERT_NE(writer, nullptr);
    EXPECT_EQ(ZipArchiveReader::Create(path), nullptr);
    EXPECT_EQ(ZipArchiveWriter::Create(path), nullptr);
    ASSERT_TRUE(writer->AddEntry(u"new.txt", ToBytes("new"), {}));
    ASSERT_TRUE(writer->Close());
    auto reader = ZipArchiveReader::Create(path);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->ListEntryNames(), std::vector<std::u16string>{u"new.txt"});
}

TEST_F(ZipArchiveTest, CloseReportsAnArchiveThatCouldNotBeFinished) {
    std::u16string path = PathOf("unfinished.psz");
    auto writer = ZipArchiveWriter::Create(path);
    ASSERT_NE(writer, nullptr);
    ASSERT_TRUE(writer->AddEntry(u"member.txt", LargeContents(), {}));
    // Let the file grow by a few bytes only, too few for the central directory.
    const auto size = fs::file_size(fs::path(path));
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto* savedHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    limited.rlim_cur = static_cast<rlim_t>(size + 8);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    bool closed = writer->Close();
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, savedHandler);
    EXPECT_FALSE(closed);
    EXPECT_EQ(ZipArchiveReader::Create(path), nullptr);
}

TEST_F(ZipArchiveTest, MembersWithBadChecksOrSizesAreFailedReads) {
    const Bytes data = ToBytes("hello");
    struct Case {
        const char* label;
        uLong crc;
        ZPOS64_T declaredSize;
        bool readable;
    };
    const Case cases[] = {
        {"sound member", Crc(data), data.size(), true},
        {"wrong CRC", Crc(data) ^ 1u, data.size(), false},
        {"declared size longer than the data", Crc(data), data.size() + 5, false},
        {"huge declared size", Crc(data), 0xFFFFFFF0u, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const fs::path path = dir_ / "checks.psz";
        WriteRawPackage(path, {{"member.bin", data, c.crc, c.declaredSize}});
        for (bool mapFilled : {false, true}) {
            SCOPED_TRACE(mapFilled ? "map filled" : "no map");
            auto reader = ZipArchiveReader::Create(path.u16string());
            ASSERT_NE(reader, nullptr);
            if (mapFilled) reader->GetEntryMap();
            Bytes out;
            EXPECT_EQ(reader->ReadEntry(u"member.bin", out), c.readable);
            EXPECT_LE(out.size(), data.size());
            if (c.readable) {
                EXPECT_EQ(out, data);
            }
        }
    }
}

// Finds the compressed data of the only member of a package written by the
// writer: after the 30-byte local header and the name.
std::size_t DataOffset(const Bytes& package) {
    const std::size_t nameLength = package[26] | (package[27] << 8);
    const std::size_t extraLength = package[28] | (package[29] << 8);
    return 30 + nameLength + extraLength;
}

TEST_F(ZipArchiveTest, DamagedDeflateDataIsAFailedReadAndDoesNotLoop) {
    const Bytes contents = LargeContents();
    std::u16string path = WritePackage("damaged.psz", {{u"model.psd", contents}});
    const Bytes sound = ReadFileBytes(path);
    const std::size_t data = DataOffset(sound);
    const std::size_t end =
        sound.size() - 22 - 46 - 9;  // before the directory record of "model.psd"
    ASSERT_LT(data + 8, end);

    struct Case {
        const char* label;
        std::size_t at;
        std::size_t count;
        std::uint8_t value;
    };
    const Case cases[] = {
        {"reserved block type", data, 1, 0xFF},
        {"zeroed start", data, 4, 0x00},
        {"garbage in the middle", data + (end - data) / 2, 4, 0xA5},
        {"garbage at the end", end - 4, 4, 0x5A},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Bytes damaged = sound;
        std::fill_n(damaged.begin() + static_cast<std::ptrdiff_t>(c.at), c.count, c.value);
        ASSERT_NE(damaged, sound);
        WriteFileBytes(path, damaged);
        auto reader = ZipArchiveReader::Create(path);
        ASSERT_NE(reader, nullptr);
        Bytes out;
        EXPECT_FALSE(reader->ReadEntry(u"model.psd", out));
        EXPECT_LE(out.size(), contents.size());
    }
}

TEST_F(ZipArchiveTest, TruncatedPackagesNeverDeliverWrongContents) {
    const Bytes alpha = ToBytes("alpha"), large = LargeContents();
    std::u16string path = WritePackage("whole.psz", {{u"a.txt", alpha}, {u"b.txt", large}});
    const Bytes whole = ReadFileBytes(path);
    const std::size_t endRecord = whole.size() - 22;
    std::u16string cutPath = PathOf("cut.psz");
    for (std::size_t length = 0; length < whole.size(); ++length) {
        SCOPED_TRACE(length);
        WriteFileBytes(cutPath,
                       Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length)));
        auto reader = ZipArchiveReader::Create(cutPath);
        if (length < endRecord + 4) {  // no whole end-record signature
            EXPECT_EQ(reader, nullptr);
            continue;
        }
        // minizip may still open a package whose end record is cut (it reads
        // missing fields as zeros); then a member is either read whole and
        // right or not at all.
        if (reader == nullptr) continue;
        for (const auto& [name, expected] :
             {std::pair{u"a.txt", &alpha}, std::pair{u"b.txt", &large}}) {
            Bytes out;
            if (reader->ReadEntry(name, out)) {
                EXPECT_EQ(out, *expected);
            }
        }
    }
}

TEST_F(ZipArchiveTest, CutMemberDataIsAFailedRead) {
    // Contents that do not compress, so that every byte of the member's data
    // counts. The directory is kept whole but the data ends early, and the
    // member's recorded size makes the reader run on into the directory.
    Bytes noise(5000);
    std::uint32_t state = 12345;
    for (auto& byte : noise) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    std::u16string path = WritePackage("short.psz", {{u"b.txt", noise}});
    const Bytes whole = ReadFileBytes(path);
    const std::size_t data = 30 + 5;
    const std::size_t directory = whole.size() - 22 - 46 - 5;
    ASSERT_GT(directory - data, noise.size());
    for (std::size_t cut : {std::size_t{1}, (directory - data) / 2, directory - data}) {
        SCOPED_TRACE(cut);
        Bytes damaged(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(directory - cut));
        damaged.insert(damaged.end(), whole.begin() + static_cast<std::ptrdiff_t>(directory),
                       whole.end());
        // The directory moved back by `cut` bytes; its recorded offset did not,
        // so point it at where it now stands.
        const std::size_t offsetField = damaged.size() - 22 + 16;
        const auto offset = static_cast<std::uint32_t>(directory - cut);
        for (std::size_t i = 0; i < 4; ++i)
            damaged[offsetField + i] = static_cast<std::uint8_t>(offset >> (8 * i));
        WriteFileBytes(path, damaged);
        auto reader = ZipArchiveReader::Create(path);
        ASSERT_NE(reader, nullptr);
        Bytes out;
        EXPECT_FALSE(reader->ReadEntry(u"b.txt", out));
        EXPECT_LE(out.size(), noise.size());
    }
}

// ---- What a package may make a creation do ------------------------------------

// Writes `count` empty members named "m0", "m1", ... through minizip, into a
// new archive or appended to an existing one.
void WriteEmptyMembers(const fs::path& path, std::uint64_t first, std::uint64_t count,
                       bool append) {
    zipFile zip = zipOpen64(path.c_str(), append ? APPEND_STATUS_ADDINZIP : APPEND_STATUS_CREATE);
    ASSERT_NE(zip, nullptr);
    for (std::uint64_t i = first; i < first + count; ++i) {
        zip_fileinfo info{};
        std::string name = "m";
        name += std::to_string(i);
        ASSERT_EQ(zipOpenNewFileInZip(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, 0,
                                      0),
                  ZIP_OK);
        ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
    }
    ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
}

// The archive with the member counts of its end record (the last 22 bytes of
// an archive without a comment) set to `count`.
Bytes StatingMembers(Bytes archive, std::uint16_t count) {
    const std::size_t counts = archive.size() - 22 + 8;
    for (std::size_t field = counts; field < counts + 4; field += 2) {
        archive[field] = static_cast<std::uint8_t>(count & 0xFF);
        archive[field + 1] = static_cast<std::uint8_t>(count >> 8);
    }
    return archive;
}

TEST_F(ZipArchiveTest, APackageOfMoreMembersThanTheCeilingDoesNotOpen) {
    const std::u16string path = PathOf("many.psz");
    WriteEmptyMembers(dir_ / "many.psz", 0, ZipArchiveReader::kMaxEntries, false);
    {
        auto reader = ZipArchiveReader::Create(path);
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(reader->ListEntryNames().size(), ZipArchiveReader::kMaxEntries);
        Bytes out;
        EXPECT_TRUE(reader->ReadEntry(u"m16383", out));
    }
    WriteEmptyMembers(dir_ / "many.psz", ZipArchiveReader::kMaxEntries, 1, true);
    EXPECT_EQ(ZipArchiveReader::Create(path), nullptr);

    // The count is read from the end record, before any directory record:
    // an archive stating more members than it holds is refused as well, and
    // one stating the ceiling opens and lists what it holds.
    const Bytes one = ReadFileBytes(WritePackage("one.psz", {{u"one.psd", ToBytes("1")}}));
    const std::u16string stated = PathOf("stated.psz");
    WriteFileBytes(stated, StatingMembers(one, ZipArchiveReader::kMaxEntries + 1));
    EXPECT_EQ(ZipArchiveReader::Create(stated), nullptr);
    // 0xFFFF is also what minizip takes for "more than the record holds".
    WriteFileBytes(stated, StatingMembers(one, 0xFFFF));
    EXPECT_EQ(ZipArchiveReader::Create(stated), nullptr);
    WriteFileBytes(stated, StatingMembers(one, ZipArchiveReader::kMaxEntries));
    auto reader = ZipArchiveReader::Create(stated);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->ListEntryNames(), std::vector<std::u16string>{u"one.psd"});
}

TEST_F(ZipArchiveTest, MembersOverTheReadersCeilingAreRefusedBeforeInflating) {
    const Bytes hundred(100, 'a');
    const std::u16string path = WritePackage("ceiling.psz", {{u"hundred.psd", hundred}});
    auto reader = ZipArchiveReader::Create(path);
    ASSERT_NE(reader, nullptr);
    CreationBudget budget;
    CreationBudgetScope scope(budget);
    const std::size_t left = budget.Left(CreationBudget::Kind::Inflated);
    Bytes out;
    EXPECT_FALSE(reader->ReadEntry(u"hundred.psd", out, 99));
    EXPECT_TRUE(out.empty());
    // Refused on its recorded size: nothing inflated, nothing charged.
    EXPECT_EQ(budget.Left(CreationBudget::Kind::Inflated), left);
    EXPECT_TRUE(reader->ReadEntry(u"hundred.psd", out, 100));
    EXPECT_EQ(out, hundred);
    EXPECT_EQ(budget.Left(CreationBudget::Kind::Inflated), left - 100);
    // A ceiling above the reader's own is the reader's own.
    EXPECT_TRUE(reader->ReadEntry(u"hundred.psd", out, ~std::uint64_t{0}));
}

TEST_F(ZipArchiveTest, TheCreationsBudgetBoundsWhatAllMembersInflate) {
    const Bytes a(100, 'a');
    const Bytes b(151, 'b');
    const Bytes c(150, 'c');
    const std::u16string path = WritePackage("budget.psz", {{u"a", a}, {u"b", b}, {u"c", c}});
    auto reader = ZipArchiveReader::Create(path);
    ASSERT_NE(reader, nullptr);
    CreationBudget::Allowance allowance;
    allowance.inflated = 250;
    CreationBudget budget(allowance);
    CreationBudgetScope scope(budget);
    Bytes out;
    EXPECT_TRUE(reader->ReadEntry(u"a", out));
    // More than is left: skipped as a damaged member is, taking nothing.
    EXPECT_FALSE(reader->ReadEntry(u"b", out));
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(budget.Left(CreationBudget::Kind::Inflated), 150u);
    EXPECT_EQ(budget.Refusals(), 1u);
    // Exactly what is left is taken.
    EXPECT_TRUE(reader->ReadEntry(u"c", out));
    EXPECT_EQ(out, c);
    EXPECT_EQ(budget.Left(CreationBudget::Kind::Inflated), 0u);
    EXPECT_FALSE(reader->ReadEntry(u"a", out));
}

// Counts the member names read, which a directory walk reads one by one.
class CountingReader : public ZipArchiveReader {
public:
    std::u16string GetCurrentEntryName() override {
        ++namesRead;
        return ZipArchiveReader::GetCurrentEntryName();
    }
    std::size_t namesRead = 0;
};

TEST_F(ZipArchiveTest, TheReadersOfOnePackageInACreationWalkItsDirectoryOnce) {
    const std::u16string path =
        WritePackage("shared.psz", {{u"one.psd", ToBytes("1")}, {u"two.psd", ToBytes("2")},
                                    {u"three.psd", ToBytes("3")}});
    Bytes out;
    // Outside a creation each reader walks once, however many members it reads.
    for (int i = 0; i < 2; ++i) {
        CountingReader reader;
        ASSERT_TRUE(reader.Open(path));
        EXPECT_TRUE(reader.ReadEntry(u"two.psd", out));
        EXPECT_TRUE(reader.ReadEntry(u"three.psd", out));
        EXPECT_EQ(reader.ListEntryNames().size(), 3u);
        EXPECT_EQ(reader.namesRead, 3u);
    }
    {
        CreationBudget budget;
        CreationBudgetScope scope(budget);
        CountingReader first;
        ASSERT_TRUE(first.Open(path));
        EXPECT_TRUE(first.ReadEntry(u"one.psd", out));
        EXPECT_EQ(first.namesRead, 3u);
        // Another reader of the same file, after the first has gone, finds
        // the members without walking.
        first.Open(PathOf("missing.psz"));
        {
            CountingReader second;
            ASSERT_TRUE(second.Open(path));
            EXPECT_TRUE(second.ReadEntry(u"three.psd", out));
            EXPECT_EQ(out, ToBytes("3"));
            EXPECT_EQ(second.ListEntryNames().size(), 3u);
            EXPECT_EQ(second.namesRead, 0u);
        }

        // A package written anew is another file, and is walked.
        WritePackage("shared.psz", {{u"four.psd", ToBytes("4")}});
        CountingReader third;
        ASSERT_TRUE(third.Open(path));
        EXPECT_TRUE(third.ReadEntry(u"four.psd", out));
        EXPECT_EQ(out, ToBytes("4"));
        EXPECT_EQ(third.namesRead, 1u);
    }
    // The next creation walks it again.
    CreationBudget budget;
    CreationBudgetScope scope(budget);
    CountingReader fourth;
    ASSERT_TRUE(fourth.Open(path));
    EXPECT_EQ(fourth.ListEntryNames().size(), 1u);
    EXPECT_EQ(fourth.namesRead, 1u);
}

}  // namespace
}  // namespace capsdb

namespace capsdb {
namespace {

// Contents of `size` bytes that deflate about as model text does: runs of
// a few words with a varying number among them.
Bytes TextLike(std::size_t size) {
    Bytes bytes;
    bytes.reserve(size);
    std::uint32_t seed = 71;
    while (bytes.size() < size) {
        seed = seed * 1664525u + 1013904223u;
        const std::string word = "<pickone name='e" + std::to_string(seed >> 26) + "'/>";
        for (char c : word) {
            if (bytes.size() == size) break;
            bytes.push_back(static_cast<std::uint8_t>(c));
        }
    }
    return bytes;
}

// Members of sizes about the old 2,048-byte chunks and the 1 MiB pieces read
// whole, each into the reader's kept buffer (made once, for the largest,
// which is read first), and copied as stored, without inflating, once read.
TEST_F(ZipArchiveTest, MembersAreReadIntoAKeptBufferAndCopiedAsStoredOnceRead) {
    const std::vector<std::size_t> sizes = {
        3 * (std::size_t{1} << 20) + 5, 1, 2047, 2049, (std::size_t{1} << 20) - 1,
        (std::size_t{1} << 20) + 1};
    std::vector<Member> members;
    for (std::size_t i = 0; i < sizes.size(); ++i)
        members.push_back({u"m" + Wide(std::to_string(i)) + u".psd", TextLike(sizes[i]), {}});
    const std::u16string path = WritePackage("pieces.psz", members);
    const std::u16string copyPath = PathOf("copy.psz");

    auto reader = ZipArchiveReader::Create(path);
    ASSERT_NE(reader, nullptr);
    auto writer = ZipArchiveWriter::Create(copyPath);
    ASSERT_NE(writer, nullptr);
    ZipArchiveReader::CountReads(true);
    const std::uint8_t* buffer = nullptr;
    for (const Member& member : members) {
        SCOPED_TRACE(Narrow(member.name));
        ZipArchiveReader::StoredEntry stored;
        // Not read yet: nothing to copy as stored.
        EXPECT_FALSE(reader->ReadCheckedStoredEntry(member.name, stored));
        const Bytes* read = reader->ReadEntryBuffered(member.name);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(*read, member.contents);
        if (buffer == nullptr) buffer = read->data();
        EXPECT_EQ(read->data(), buffer);  // the same memory, kept
        ASSERT_TRUE(reader->ReadCheckedStoredEntry(member.name, stored));
        EXPECT_EQ(stored.size, member.contents.size());
        EXPECT_EQ(stored.crc, Crc(member.contents));
        EXPECT_LT(stored.data.size(), member.contents.size() / 2 + 64);
        EXPECT_TRUE(writer->AddStoredEntry(member.name, stored.data, stored.crc, stored.size, {}));
    }
    // Each member was inflated once: the copies inflated nothing.
    const std::map<std::u16string, std::size_t> counts = ZipArchiveReader::ReadCounts();
    EXPECT_EQ(counts.size(), members.size());
    for (const auto& [name, count] : counts) EXPECT_EQ(count, 1u) << Narrow(name);
    ZipArchiveReader::CountReads(false);
    ASSERT_TRUE(writer->Close());

    auto copy = ZipArchiveReader::Create(copyPath);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->ListEntryNames().size(), members.size());
    for (const Member& member : members) {
        Bytes out;
        EXPECT_TRUE(copy->ReadEntry(member.name, out)) << Narrow(member.name);
        EXPECT_EQ(out, member.contents) << Narrow(member.name);
    }
    // A reopened reader has read nothing yet.
    ASSERT_TRUE(reader->Open(path));
    ZipArchiveReader::StoredEntry stored;
    EXPECT_FALSE(reader->ReadCheckedStoredEntry(members[0].name, stored));
}

// A member read for keeping is inflated and charged once for the reader's
// life, whatever is read between: later reads answer the same bytes in the
// same room, within the ceiling each asks for. A member that could not be
// read is tried again, and a reopened reader keeps nothing.
TEST_F(ZipArchiveTest, AKeptMemberIsInflatedOnceWhateverIsReadBetween) {
    const Bytes inner = TextLike(300000);
    const Bytes other = TextLike(5000);
    const std::u16string path =
        WritePackage("kept.psz", {{u"inner.psd", inner, {}}, {u"other.psd", other, {}}});
    auto reader = ZipArchiveReader::Create(path);
    ASSERT_NE(reader, nullptr);
    CreationBudget budget;
    CreationBudgetScope scope(budget);
    const std::size_t left = budget.Left(CreationBudget::Kind::Inflated);
    ZipArchiveReader::CountReads(true);

    const Bytes* first = reader->ReadEntryKept(u"inner.psd");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(*first, inner);
    const Bytes* buffered = reader->ReadEntryBuffered(u"other.psd");
    ASSERT_NE(buffered, nullptr);
    EXPECT_EQ(*buffered, other);
    // Either separator and any case name the same member.
    const Bytes* again = reader->ReadEntryKept(u"INNER.psd");
    EXPECT_EQ(again, first);
    EXPECT_EQ(*again, inner);
    // Below its size the ceiling refuses it, as it refuses a read; the
    // kept bytes stay for a read within it.
    EXPECT_EQ(reader->ReadEntryKept(u"inner.psd", inner.size() - 1), nullptr);
    EXPECT_EQ(reader->ReadEntryKept(u"inner.psd", inner.size()), first);
    EXPECT_EQ(reader->ReadEntryKept(u"missing.psd"), nullptr);
    EXPECT_EQ(budget.Left(CreationBudget::Kind::Inflated), left - inner.size() - other.size());
    std::map<std::u16string, std::size_t> counts = ZipArchiveReader::ReadCounts();
    EXPECT_EQ(counts, (std::map<std::u16string, std::size_t>{{u"inner.psd", 1}, {u"other.psd", 1}}));
    // Kept members are read whole and checked: they may be copied as stored.
    ZipArchiveReader::StoredEntry stored;
    EXPECT_TRUE(reader->ReadCheckedStoredEntry(u"inner.psd", stored));

    // First refused by its ceiling, then read within a higher one.
    EXPECT_EQ(reader->ReadEntryKept(u"other.psd", other.size() - 1), nullptr);
    const Bytes* late = reader->ReadEntryKept(u"other.psd");
    ASSERT_NE(late, nullptr);
    EXPECT_EQ(*late, other);
    EXPECT_NE(late, buffered);  // room of its own, not the shared buffer

    ASSERT_TRUE(reader->Open(path));
    const Bytes* reopened = reader->ReadEntryKept(u"inner.psd");
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(*reopened, inner);
    counts = ZipArchiveReader::ReadCounts();
    ZipArchiveReader::CountReads(false);
    EXPECT_EQ(counts, (std::map<std::u16string, std::size_t>{{u"inner.psd", 1}, {u"other.psd", 2}}));
}

// A member that fails its check is never offered as stored, nor one that is
// stored without deflating.
TEST_F(ZipArchiveTest, OnlyDeflatedMembersReadWholeAreOfferedAsStored) {
    const Bytes data = ToBytes("hello hello hello");
    const fs::path path = dir_ / "raw.psz";
    WriteRawPackage(path, {{"bad.psd", data, Crc(data) ^ 1u, data.size()},
                           {"plain.psd", data, Crc(data), data.size()}});
    auto reader = ZipArchiveReader::Create(path.u16string());
    ASSERT_NE(reader, nullptr);
    Bytes out;
    EXPECT_FALSE(reader->ReadEntry(u"bad.psd", out));
    EXPECT_TRUE(reader->ReadEntry(u"plain.psd", out));
    ZipArchiveReader::StoredEntry stored;
    EXPECT_FALSE(reader->ReadCheckedStoredEntry(u"bad.psd", stored));
    EXPECT_FALSE(reader->ReadCheckedStoredEntry(u"plain.psd", stored));
    EXPECT_EQ(reader->ReadEntryBuffered(u"bad.psd"), nullptr);
}

}  // namespace
}  // namespace capsdb
