#include "capsdb/psd/precompiled_export.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unzip.h>
#include <zlib.h>

#include <csignal>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "capsdb/host/host_services.h"
#include "capsdb/host/host_storage.h"
#include "capsdb/common/binary_archive.h"
#include "capsdb/common/creation_budget.h"
#include "capsdb/zip/zip_archive_reader.h"
#include "capsdb/model/caps_item.h"
#include "capsdb/model/caps_model.h"
#include "capsdb/psd/model_build.h"
#include "capsdb/psd/model_list.h"
#include "capsdb/psd/psd_assembly.h"
#include "capsdb/psd/psd_store.h"
#include "capsdb/xml/xml_document.h"
#include "capsdb/xml/xml_path_evaluator.h"
#include "tests/support/fake_host.h"
#include "tests/support/member_reads.h"
#include "tests/support/psd_package_builder.h"

namespace capsdb {
namespace {

using test::Bytes;
using test::PsdPackageBuilder;

// The member names of a ZIP file in the order of its directory, duplicates
// included.
std::vector<std::string> DirectoryOrder(const std::filesystem::path& path) {
    std::vector<std::string> names;
    unzFile zip = unzOpen64(path.c_str());
    if (zip == nullptr) return names;
    for (int status = unzGoToFirstFile(zip); status == UNZ_OK; status = unzGoToNextFile(zip)) {
        char name[512];
        unz_file_info64 info;
        if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) !=
            UNZ_OK)
            break;
        names.emplace_back(name);
    }
    unzClose(zip);
    return names;
}

// One raw deflate stream of `bytes`, as a ZIP member holds it.
Bytes RawDeflate(const Bytes& bytes) {
    z_stream zs{};
    EXPECT_EQ(deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY),
              Z_OK);
    Bytes out(deflateBound(&zs, static_cast<uLong>(bytes.size())));
    zs.next_in = const_cast<Bytef*>(bytes.data());
    zs.avail_in = static_cast<uInt>(bytes.size());
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

std::uint32_t Crc(const Bytes& bytes) {
    return static_cast<std::uint32_t>(
        crc32(crc32(0, nullptr, 0), bytes.data(), static_cast<uInt>(bytes.size())));
}

// A member as the ZIP file at `path` stores it, and whether it is whole:
// its stored bytes are one deflate stream that ends at its last byte (or
// stored bytes as they are) and give exactly the recorded size and CRC.
struct StoredMember {
    Bytes stored;
    Bytes contents;
    bool whole = false;
};
std::map<std::string, StoredMember> StoredMembers(const std::filesystem::path& path) {
    std::map<std::string, StoredMember> members;
    unzFile zip = unzOpen64(path.c_str());
    EXPECT_NE(zip, nullptr);
    if (zip == nullptr) return members;
    for (int status = unzGoToFirstFile(zip); status == UNZ_OK; status = unzGoToNextFile(zip)) {
        char name[512];
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) !=
            UNZ_OK)
            break;
        StoredMember& member = members[name];
        int method = 0;
        int level = 0;
        if (unzOpenCurrentFile2(zip, &method, &level, 1) != UNZ_OK) continue;
        member.stored.resize(static_cast<std::size_t>(info.compressed_size));
        const int got = unzReadCurrentFile(zip, member.stored.data(),
                                           static_cast<unsigned>(member.stored.size()));
        unzCloseCurrentFile(zip);
        if (got != static_cast<int>(member.stored.size())) continue;
        bool ended = method == 0;
        if (method == Z_DEFLATED) {
            z_stream zs{};
            if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) continue;
            member.contents.resize(static_cast<std::size_t>(info.uncompressed_size) + 1024);
            zs.next_in = member.stored.data();
            zs.avail_in = static_cast<uInt>(member.stored.size());
            zs.next_out = member.contents.data();
            zs.avail_out = static_cast<uInt>(member.contents.size());
            ended = inflate(&zs, Z_FINISH) == Z_STREAM_END && zs.avail_in == 0;
            member.contents.resize(zs.total_out);
            inflateEnd(&zs);
        } else {
            member.contents = member.stored;
        }
        member.whole = ended && member.contents.size() == info.uncompressed_size &&
                       Crc(member.contents) == info.crc;
    }
    unzClose(zip);
    return members;
}

std::vector<ModelListEntry> ListOf(ZipArchiveReader& package) {
    Bytes packed;
    EXPECT_TRUE(package.ReadEntry(kModelListMember, packed));
    return ReadModelListRows(packed).value_or(std::vector<ModelListEntry>{});
}

std::set<std::u16string> ItemNames(CapsModel& model) {
    std::set<std::u16string> names;
    for (CapsItem* item : model.GetItems()) names.insert(item->GetName());
    return names;
}

class PrecompiledExportTest : public ::testing::Test {
public:
    std::unique_ptr<PsdStore> Open(const PsdPackageBuilder& main,
                                   const std::optional<PsdPackageBuilder>& extension) {
        EXPECT_TRUE(main.WriteTo(folder_.Path() / "capsdb.psz"));
        if (extension) {
            EXPECT_TRUE(extension->WriteTo(folder_.Path() / "extbin.psz"));
        }
        return PsdStore::Create(&services_, HostStorage(), folder_.File("capsdb.psz"),
                                extension ? folder_.File("extbin.psz") : u"");
    }

    std::filesystem::path OutPath() const { return folder_.Path() / "out.psz"; }
    std::u16string Out() const { return folder_.File("out.psz"); }

    // Checks that the export at Out() holds, at each position of the
    // interleaved models (InterleavedIds), what building that model alone
    // from "capsdb.psz", in a store of its own, gives, and no member where
    // none builds; `compiled` counts the members it holds.
    void ExpectInterleavedModelsAsBuiltAlone(std::size_t& compiled);

    test::ScratchFolder folder_;
    HostServices services_{u"dummy"};
};

TEST_F(PrecompiledExportTest, MainExportWritesCompiledMembersCopiesAndTheNewList) {
    const PsdPackageBuilder main = test::MainPackage();
    const std::vector<ModelListEntry> scanned = test::ExpectedMainRows(main);
    auto store = Open(main, std::nullopt);
    ASSERT_NE(store, nullptr);
    ASSERT_TRUE(ExportPrecompiled(*store, Out(), false));

    EXPECT_EQ(DirectoryOrder(OutPath()),
              (std::vector<std::string>{"p_series_0.ssd", "p_series_1.ssd", "extcapsdata.chk",
                                        "extcapsdata.psd", "innerdata.psd", "p_series.chk",
                                        "p_series.psd", "modelssdlist.msl", "specfilter.dat"}));

    auto out = ZipArchiveReader::Create(Out());
    ASSERT_NE(out, nullptr);
    std::int32_t p10Sum = 0;
    std::int32_t p20Sum = 0;
    ModelListEntry innerRow;
    for (const ModelListEntry& row : scanned) {
        if (row.modelId == u"Sample P10") p10Sum = row.checksum;
        if (row.modelId == u"Sample P20") p20Sum = row.checksum;
        if (row.modelId == kInnerDataMember) innerRow = row;
    }
    const std::vector<ModelListEntry> expected = {
        innerRow,
        {u"Sample P10", u"p_series.psd", u"p_series_0.ssd", u"2.3", p10Sum},
        {u"Sample P10N", u"p_series.psd", u"p_series_0.ssd", u"2.3", p10Sum},
        {u"Sample P10DN", u"p_series.psd", u"p_series_0.ssd", u"2.3", p10Sum},
        {u"Sample P20", u"p_series.psd", u"p_series_1.ssd", u"2.3", p20Sum},
    };
    EXPECT_EQ(ListOf(*out), expected);

    // Compiled members carry their PSD member's time, copies their own.
    auto source = ZipArchiveReader::Create(folder_.File("capsdb.psz"));
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(out->GetEntryTime(u"p_series_0.ssd"), source->GetEntryTime(u"p_series.psd"));
    EXPECT_EQ(out->GetEntryTime(u"innerdata.psd"), source->GetEntryTime(u"innerdata.psd"));
    Bytes copied;
    ASSERT_TRUE(out->ReadEntry(u"p_series.psd", copied));
    EXPECT_EQ(copied, *main.Find(u"p_series.psd"));
}

// A store on the exported package builds its models from the compiled
// members: with the PSD document made unusable, the models still come, with
// the items that the documents gave, and are then cached.
TEST_F(PrecompiledExportTest, ExportedPackageServesItsModelsWithoutTheDocuments) {
    auto store = Open(test::MainPackage(), std::nullopt);
    ASSERT_NE(store, nullptr);
    auto fromDocuments = BuildModel(*store, u"Sample P10DN");
    ASSERT_NE(fromDocuments, nullptr);
    ASSERT_TRUE(ExportPrecompiled(*store, Out(), false));
    store.reset();

    // The exported package with its PSD document replaced by one that
    // defines nothing.
    PsdPackageBuilder exported;
    {
        auto out = ZipArchiveReader::Create(Out());
        ASSERT_NE(out, nullptr);
        for (const std::u16string& name : out->ListEntryNames()) {
            Bytes bytes;
            ASSERT_TRUE(out->ReadEntry(name, bytes));
            exported.Add(name, bytes);
        }
    }
    exported.AddText(u"p_series.psd", "<psd version=\"1.1\"/>");
    ASSERT_TRUE(exported.WriteTo(folder_.Path() / "exported.psz"));

    test::FakeHost host;
    const HostCallbacks callbacks = host.Callbacks();
    auto compiledStore =
        PsdStore::Create(&services_, HostStorage(&callbacks), folder_.File("exported.psz"), u"");
    ASSERT_NE(compiledStore, nullptr);
    for (const char16_t* id : {u"Sample P10DN", u"Sample P20"}) {
        SCOPED_TRACE(testing::PrintToString(std::u16string(id)));
        host.RemoveValue(u"CDB_SERIALIZEDPSD");
        auto model = BuildModel(*compiledStore, id);
        ASSERT_NE(model, nullptr);
        EXPECT_TRUE(host.Value(u"CDB_SERIALIZEDPSD").has_value());
        if (std::u16string(id) == u"Sample P10DN")
            EXPECT_EQ(ItemNames(*model), ItemNames(*fromDocuments));
        else
            EXPECT_NE(model->FindItem(u"inputtray"), nullptr);
    }
}

TEST_F(PrecompiledExportTest, ModelThatCannotBeBuiltLeavesAGapInTheNumbering) {
    std::string document = test::ReadFixture("psd/main_models.xml");
    const std::string second = "  <model id=\"Sample P20\">";
    const std::size_t at = document.find(second);
    ASSERT_NE(at, std::string::npos);
    document.insert(at,
                    "  <model>\n"
                    "    <item name=\"orphan\" category=\"feature\" type=\"pickone\" default=\"a\">"
                    "<pickone name=\"a\"/></item>\n"
                    "  </model>\n");
    PsdPackageBuilder main = test::MainPackage();
    main.AddText(u"p_series.psd", document);

    auto store = Open(main, std::nullopt);
    ASSERT_NE(store, nullptr);
    ASSERT_TRUE(ExportPrecompiled(*store, Out(), false));
    auto out = ZipArchiveReader::Create(Out());
    ASSERT_NE(out, nullptr);
    const std::vector<std::u16string> names = out->ListEntryNames();
    EXPECT_NE(std::find(names.begin(), names.end(), u"p_series_0.ssd"), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), u"p_series_1.ssd"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), u"p_series_2.ssd"), names.end());
    std::vector<std::u16string> listed;
    for (const ModelListEntry& row : ListOf(*out))
        listed.push_back(row.modelId + u"@" + row.precompiledMember);
    EXPECT_EQ(listed,
              (std::vector<std::u16string>{
                  u"innerdata.psd@", u"Sample P10@p_series_0.ssd", u"Sample P10N@p_series_0.ssd",
                  u"Sample P10DN@p_series_0.ssd", u"Sample P20@p_series_2.ssd"}));
}

// Compiled members, the model list and the spec filter of the source are
// not copied: the export writes their successors, each name once.
TEST_F(PrecompiledExportTest, MembersWrittenAnewAreNotAlsoCopied) {
    std::vector<ModelListEntry> rows = test::ExpectedMainRows(test::MainPackage());
    for (ModelListEntry& row : rows) {
        if (row.modelId == u"Sample P20") row.precompiledMember = u"old_3.ssd";
    }
    PsdPackageBuilder main = test::WithModelList(
        test::WithSpecFilter(test::MainPackage(), {{u"paper_size", {u"a4"}}}), rows);
    main.Add(u"old_3.ssd", test::TextBytes("stale"));
    main.Add(u"plugin/extra/readme.ssd.txt", test::TextBytes("notes"));
    main.Add(u"plugin/extra/patch.psd", test::TextBytes("<pluginpsd version=\"1.0\"/>"));

    auto store = Open(main, std::nullopt);
    ASSERT_NE(store, nullptr);
    ASSERT_TRUE(ExportPrecompiled(*store, Out(), false));
    const std::vector<std::string> names = DirectoryOrder(OutPath());
    for (const char* name : {"modelssdlist.msl", "specfilter.dat"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(std::count(names.begin(), names.end(), name), 1);
    }
    EXPECT_EQ(std::count(names.begin(), names.end(), "old_3.ssd"), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), "plugin/extra/readme.ssd.txt"), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), "plugin/extra/patch.psd"), 1);
    EXPECT_EQ(names.back(), "specfilter.dat");
}

// Opening the package and exporting it read each member once, but the
// model documents: the scan reads each for its rows, and the build parses
// it from one more read, then copies it as stored without inflating it
// again (holding every document from the scan to its build would hold the
// whole package inflated). The inner data gives the scanned list's row, its
// parse and the spec filter from one read; the extension capabilities give
// every row and the replace rules from one, and their check member serves
// every model document's check; a member that nothing parses is read for
// its copy alone. The output holds each member as the source does.
TEST_F(PrecompiledExportTest, TheExportReadsEachMemberOnce) {
    PsdPackageBuilder main = test::MainPackage();
    main.AddText(u"q_series.psd",
                 "<psd version='1.0'><model id='Sample Q1'><item name='paper_size' "
                 "category='feature' type='pickone' default='a4'><pickone name='a4'/>"
                 "</item></model><model id='Sample Q2'/></psd>");
    main.AddCheckFor(u"q_series.psd");
    main.Add(u"docs/readme.txt", test::TextBytes("notes"));
    std::unique_ptr<PsdStore> store;
    bool exported = false;
    const std::map<std::u16string, std::size_t> reads = test::MemberReadsOf([&] {
        store = Open(main, std::nullopt);
        exported = store != nullptr && ExportPrecompiled(*store, Out(), false);
    });
    ASSERT_TRUE(exported);

    auto out = ZipArchiveReader::Create(Out());
    ASSERT_NE(out, nullptr);
    for (const PsdPackageBuilder::Member& member : main.Members()) {
        const std::string name(member.name.begin(), member.name.end());
        SCOPED_TRACE(name);
        const auto read = reads.find(member.name);
        const bool modelDocument = member.name == u"q_series.psd" || member.name == test::kMainModelsMember;
        EXPECT_EQ(read != reads.end() ? read->second : 0u, modelDocument ? 2u : 1u);
        Bytes copied;
        EXPECT_TRUE(out->ReadEntry(member.name, copied));
        EXPECT_EQ(copied, member.bytes);
    }
}

// A member that the export has read is copied as the package stores it only
// when its stored bytes are the member whole. A model document or an inner
// data with bytes after its deflate stream's end, or whose stream goes on
// past its recorded size (the reader reads up to that size, and its CRC
// matches), is written deflated anew from what the reader read: every
// member of the output is whole, the damaged one holds what was read of it,
// and the members that were whole keep their stored bytes.
TEST_F(PrecompiledExportTest, OnlyWholeMembersAreCopiedAsStored) {
    const PsdPackageBuilder source = test::MainPackage();
    const struct {
        const char* what;
        std::u16string member;
        bool trailing;  // bytes after the stream's end; else a longer stream
    } cases[] = {
        {"model document, bytes after its stream", test::kMainModelsMember, true},
        {"model document, stream longer than recorded", test::kMainModelsMember, false},
        {"inner data, bytes after its stream", kInnerDataMember, true},
        {"inner data, stream longer than recorded", kInnerDataMember, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes contents = *source.Find(c.member);
        Bytes stream;
        if (c.trailing) {
            stream = RawDeflate(contents);
            stream.insert(stream.end(), 300, 0xA5);
        } else {
            Bytes longer = contents;
            const std::string more = "<!-- past the recorded size -->";
            longer.insert(longer.end(), more.begin(), more.end());
            stream = RawDeflate(longer);
        }
        PsdPackageBuilder main = source;
        main.Remove(c.member);
        const std::filesystem::path path = folder_.Path() / "capsdb.psz";
        ASSERT_TRUE(main.WriteTo(path));
        const std::string name(c.member.begin(), c.member.end());
        test::AppendRawMember(path, name, stream, Crc(contents), contents.size());
        {
            // The package reads the damaged member as its record says.
            auto reader = ZipArchiveReader::Create(path.u16string());
            ASSERT_NE(reader, nullptr);
            Bytes read;
            ASSERT_TRUE(reader->ReadEntry(c.member, read));
            ASSERT_EQ(read, contents);
        }
        const std::map<std::string, StoredMember> before = StoredMembers(path);
        ASSERT_FALSE(before.at(name).whole);

        auto store = PsdStore::Create(&services_, HostStorage(), path.u16string(), u"");
        ASSERT_NE(store, nullptr);
        std::filesystem::remove(OutPath());
        ASSERT_TRUE(ExportPrecompiled(*store, Out(), false));
        store.reset();

        const std::map<std::string, StoredMember> after = StoredMembers(OutPath());
        ASSERT_EQ(after.count(name), 1u);
        for (const auto& [member, written] : after) {
            SCOPED_TRACE(member);
            EXPECT_TRUE(written.whole);
        }
        EXPECT_EQ(after.at(name).contents, contents);
        EXPECT_NE(after.at(name).stored, stream);
        // The source's whole members are copied as it stores them.
        std::size_t copied = 0;
        for (const auto& [member, original] : before) {
            if (member == name || !original.whole) continue;
            const auto written = after.find(member);
            if (written == after.end()) continue;  // written anew (the list, the filter)
            SCOPED_TRACE(member);
            EXPECT_EQ(written->second.contents, original.contents);
            if (member.ends_with(".psd") || member.ends_with(".chk")) {
                EXPECT_EQ(written->second.stored, original.stored);
                ++copied;
            }
        }
        EXPECT_GE(copied, 3u);
    }
}

TEST_F(PrecompiledExportTest, ExtensionExportCompilesWhatOnlyItOffers) {
    auto store = Open(test::MainPackage(), test::ExtensionPackage());
    ASSERT_NE(store, nullptr);
    ASSERT_TRUE(ExportPrecompiled(*store, Out(), true));
    EXPECT_EQ(DirectoryOrder(OutPath()),
              (std::vector<std::string>{"x_series_0.ssd", "x_series_1.ssd", "x_series.chk",
                                        "x_series.psd", "modelssdlist.msl"}));
    auto out = ZipArchiveReader::Create(Out());
    ASSERT_NE(out, nullptr);
    std::vector<std::u16string> listed;
    for (const ModelListEntry& row : ListOf(*out)) {
        listed.push_back(row.modelId + u"@" + row.psdMember + u"@" + row.precompiledMember + u"@" +
                         row.releaseVersion);
    }
    // "Sample P20" is compiled from the main package's definition, under the
    // extension member's name; no inner-data row.
    EXPECT_EQ(listed,
              (std::vector<std::u16string>{u"Sample P20@x_series.psd@x_series_0.ssd@3.0",
                                           u"Sample X30@x_series.psd@x_series_1.ssd@3.0",
                                           u"Sample X30S@x_series.psd@x_series_1.ssd@3.0"}));
}

TEST_F(PrecompiledExportTest, ExtensionExportWithNothingToCompileWritesAnEmptyList) {
    PsdPackageBuilder extension;
    extension.AddText(u"notes.txt", "nothing to compile");
    auto store = Open(test::MainPackage(), extension);
    ASSERT_NE(store, nullptr);
    ASSERT_NE(store->ExtensionPackage(), nullptr);
    ASSERT_TRUE(ExportPrecompiled(*store, Out(), true));
    EXPECT_EQ(DirectoryOrder(OutPath()),
              (std::vector<std::string>{"notes.txt", "modelssdlist.msl"}));
    auto out = ZipArchiveReader::Create(Out());
    ASSERT_NE(out, nullptr);
    Bytes packed;
    ASSERT_TRUE(out->ReadEntry(kModelListMember, packed));
    BinaryArchive list;
    ASSERT_TRUE(list.LoadPacked(packed));
    std::int32_t count = -1;
    ASSERT_TRUE(list.ReadInt32(count));
    EXPECT_EQ(count, 0);
    EXPECT_EQ(list.Remaining(), 0u);
}

TEST_F(PrecompiledExportTest, FailuresAnswerFalse) {
    struct Case {
        const char* what;
        PsdPackageBuilder main;
        bool withExtension;
        bool fromExtension;
        std::u16string (*output)(const PrecompiledExportTest&);
        // Whether an output package is left behind.
        bool outputMade;
    };
    auto normal = [](const PrecompiledExportTest& t) { return t.Out(); };
    PsdPackageBuilder brokenInner = test::MainPackage();
    brokenInner.AddText(u"innerdata.psd", "<not-inner-data/>");
    const Case cases[] = {
        {"no inner-data row", test::WithoutInnerData(test::MainPackage()), false, false, normal,
         false},
        {"extension package missing", test::MainPackage(), false, true, normal, false},
        {"output cannot be created", test::MainPackage(), false, false,
         [](const PrecompiledExportTest& t) { return t.folder_.File("missing/out.psz"); }, false},
        {"no spec filter for the main package", brokenInner, false, false, normal, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(OutPath());
        auto store =
            Open(c.main, c.withExtension ? std::optional(test::ExtensionPackage()) : std::nullopt);
        ASSERT_NE(store, nullptr);
        EXPECT_FALSE(ExportPrecompiled(*store, c.output(*this), c.fromExtension));
        EXPECT_EQ(std::filesystem::exists(OutPath()), c.outputMade);
    }
    // Everything but the spec filter was written for the broken inner data.
    {
        auto store = Open(brokenInner, std::nullopt);
        ASSERT_FALSE(ExportPrecompiled(*store, Out(), false));
        const std::vector<std::string> names = DirectoryOrder(OutPath());
        EXPECT_EQ(std::count(names.begin(), names.end(), "modelssdlist.msl"), 1);
        EXPECT_EQ(std::count(names.begin(), names.end(), "specfilter.dat"), 0);
        EXPECT_EQ(std::count(names.begin(), names.end(), "p_series.psd"), 1);
    }
}

// Limits the size of every file this process writes while it lives; a
// write beyond it fails (the signal it would raise is ignored).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limit = previous_;
        limit.rlim_cur = bytes;
        active_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    bool Active() const { return active_; }

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
    bool active_ = false;
};

// An output that cannot be written to the end is no package: the export
// answers false, also for the extension package.
TEST_F(PrecompiledExportTest, IncompleteOutputAnswersFalse) {
    for (bool fromExtension : {false, true}) {
        SCOPED_TRACE(fromExtension);
        auto store = Open(test::MainPackage(), test::ExtensionPackage());
        ASSERT_NE(store, nullptr);
        bool answer = true;
        {
            FileSizeLimit limit(1500);
            ASSERT_TRUE(limit.Active());
            answer = ExportPrecompiled(*store, Out(), fromExtension);
        }
        EXPECT_FALSE(answer);
        // With room the same export succeeds.
        EXPECT_TRUE(ExportPrecompiled(*store, Out(), fromExtension));
    }
}

// ---- Many models of one member ------------------------------------------------

constexpr char16_t kManyMember[] = u"many.psd";

std::string PickOneItem(const std::string& name, const std::string& entries) {
    std::string xml = "<item name='" + name + "' category='feature' type='pickone' default='" +
                      entries.substr(0, 1) + "'>";
    for (char entry : entries) xml += "<pickone name='" + std::string(1, entry) + "'/>";
    return xml + "</item>";
}

// Models whose elements and ids interleave: an id on two elements with
// another between them, a clone id that is also a later model's id, a model
// without id, an id that the standard member defines first, an empty model,
// and models carrying the item that the extension capabilities replace.
std::string InterleavedModels() {
    return "<psd version='1.0' release_version='5.0'>"
           "<model id='M1'><clonemodel id='M2'/>" + PickOneItem("a", "xy") +
           PickOneItem("duplex", "os") + "</model>"
           "<model id='M3'>" + PickOneItem("b", "pq") + PickOneItem("duplex", "ol") + "</model>"
           "<model id='M1'>" + PickOneItem("c", "r") + "</model>"
           "<model id='M2'>" + PickOneItem("d", "st") + "</model>"
           "<model>" + PickOneItem("e", "u") + "</model>"
           "<model id='Sample P10'>" + PickOneItem("f", "v") + "</model>"
           "<model id='M4'/>"
           "<model id='M3'>" + PickOneItem("g", "w") + "</model>"
           "</psd>";
}

// The model ids of the member's model elements, in document order, as the
// export reads them.
std::vector<std::u16string> InterleavedIds() {
    return {u"M1", u"M3", u"M1", u"M2", u"", u"Sample P10", u"M4", u"M3"};
}

void PrecompiledExportTest::ExpectInterleavedModelsAsBuiltAlone(std::size_t& compiled) {
    auto out = ZipArchiveReader::Create(Out());
    ASSERT_NE(out, nullptr);
    const std::vector<std::u16string> ids = InterleavedIds();
    for (std::size_t position = 0; position < ids.size(); ++position) {
        SCOPED_TRACE(position);
        auto alone = PsdStore::Create(&services_, HostStorage(), folder_.File("capsdb.psz"), u"");
        ASSERT_NE(alone, nullptr);
        ModelIdentity identity;
        std::int32_t checksum = 0;
        std::unique_ptr<CapsModel> model = alone->ParseModel(ids[position], identity, checksum);
        Bytes written;
        const bool exported = out->ReadEntry(PrecompiledMemberName(kManyMember, position), written);
        ASSERT_EQ(exported, model != nullptr);
        if (!model) continue;
        BinaryArchive archive;
        ASSERT_TRUE(WriteSerializedModel(*alone, ids[position], *model, identity, &archive));
        EXPECT_EQ(written, archive.GetPacked());
        ++compiled;
    }
}

// Replace rules whose last step reaches beyond the model's own elements.
std::string ReachingReplaceRules() {
    return "<extcapspsd version='1.0'>"
           "<replace txpath='/psd/model/following-sibling::model'>"
           "<model id='Replaced'>" + PickOneItem("h", "z") + "</model></replace>"
           "<replace txpath='/psd/model/item[@name=\"b\"]'>" + PickOneItem("b", "k") +
           "</replace></extcapspsd>";
}

// Replace rules of which the first appends an item "zz" to each model that
// lacks one, and the second replaces "duplex" where `predicate` holds: a
// predicate that reads the elements of other models, whose own rules add
// "zz" to them.
std::string ReadingReplaceRules(const std::string& predicate) {
    return "<extcapspsd version='1.0'>"
           "<replace txpath=\"/psd/model/item[@name='nothere']\">" + PickOneItem("zz", "z") +
           "</replace>"
           "<replace txpath=\"/psd/model/item[@name='duplex']" + predicate + "\">" +
           PickOneItem("duplex", "r") + "</replace></extcapspsd>";
}

// A replace rule that appends to every model 20 elements of 700 empty
// children each, which the loader does not read: the rules of a few models
// add more nodes to a shared member than one build's patches may, so the
// member is parsed again between them.
std::string GrowingReplaceRules() {
    std::string extra = "<extra>";
    for (int e = 0; e < 700; ++e) extra += "<x/>";
    extra += "</extra>";
    std::string children;
    for (int i = 0; i < 20; ++i) children += extra;
    return "<extcapspsd version='1.0'>"
           "<replace txpath=\"/psd/model/item[@name='nothere']\">" + children +
           "</replace></extcapspsd>";
}

std::string PluginPatch() {
    return "<pluginpsd version='1.0'>"
           "<merge txpath=\"/psd/model[@id='M3']/item[@name='merged']\">" +
           PickOneItem("merged", "mn") + "</merge>"
           "<merge txpath=\"/psd/model[@id='M5']\"><model id='M5'>" + PickOneItem("i", "j") +
           "</model></merge></pluginpsd>";
}

// What the export writes for the model at each position of the member
// equals what building that model alone, in a store of its own, gives, for
// main packages with and without the extension capabilities' replace rules
// and plug-in patches: one parse of the member serves every model.
TEST_F(PrecompiledExportTest, EachModelOfAMemberIsExportedAsBuildingItAloneGives) {
    struct Case {
        const char* what;
        bool replaceRules;
        std::string rules;
        bool plugin;
    };
    const Case cases[] = {
        {"no patches", false, "", false},
        {"the standard replace rules", true, "", false},
        {"replace rules reaching beyond the model", true, ReachingReplaceRules(), false},
        {"plug-in patches and the standard replace rules", true, "", true},
        {"a predicate on the items before", true,
         ReadingReplaceRules("[count(preceding::item[@name='zz']) > 0]"), false},
        {"a predicate on every model from the root", true,
         ReadingReplaceRules("[count(/psd/model/item[@name='zz']) > 1]"), false},
        {"a predicate on the parent's siblings", true,
         ReadingReplaceRules("[count(../../model/item[@name='zz']) > 1]"), false},
        {"a predicate on the descendants of the root", true,
         ReadingReplaceRules("[not(//item[@name='zz'][2])]"), false},
        {"a predicate through an ancestor", true,
         ReadingReplaceRules("[count(ancestor::psd/model/item[@name='zz']) > 1]"), false},
        {"a predicate on the model's own items", true,
         ReadingReplaceRules("[count(../item[@name='zz']) = 0]"), true},
        {"a predicate on the item's own entries", true,
         ReadingReplaceRules("[pickone[@name='o']]"), false},
        {"rules that grow every model far", true, GrowingReplaceRules(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PsdPackageBuilder main = test::MainPackage();
        if (!c.replaceRules) main.Remove(kExtCapsDataMember);
        if (!c.rules.empty()) main.AddText(kExtCapsDataMember, c.rules);
        if (c.plugin) main.AddText(u"plugin/a/patch.psd", PluginPatch());
        main.AddText(kManyMember, InterleavedModels()).AddCheckFor(kManyMember);
        auto store = Open(main, std::nullopt);
        ASSERT_NE(store, nullptr);
        ASSERT_TRUE(ExportPrecompiled(*store, Out(), false));

        std::size_t compiled = 0;
        ASSERT_NO_FATAL_FAILURE(ExpectInterleavedModelsAsBuiltAlone(compiled));
        // Every position but the one without id is compiled.
        EXPECT_EQ(compiled, InterleavedIds().size() - 1);
    }
}

// The path texts read while an observer is set, with the number of them
// that hold a rule's step.
std::vector<std::u16string> readTexts;
void RecordRead(std::u16string_view text) { readTexts.emplace_back(text); }

// An export reads the last step of each replace rule once, not once for each
// model it builds, and writes the models that building each alone gives.
TEST_F(PrecompiledExportTest, EachRuleStepIsReadOncePerExport) {
    const struct {
        const char* what;
        std::string predicate;
        bool joined;  // the step joins to the model's paths
    } cases[] = {
        {"a predicate on the model's own items", "[count(../item[@name='zz']) = 0][not(@n = 'once')]", true},
        // A step that is not one location path is read with each model's path.
        {"a step that is a union", "[not(@n = 'once')] | item[@name = 'once']", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PsdPackageBuilder main = test::MainPackage();
        main.AddText(kExtCapsDataMember, ReadingReplaceRules(c.predicate));
        main.AddText(kManyMember, InterleavedModels()).AddCheckFor(kManyMember);
        auto store = Open(main, std::nullopt);
        ASSERT_NE(store, nullptr);
        readTexts.clear();
        XmlPath::ObserveReads(RecordRead);
        const bool exported = ExportPrecompiled(*store, Out(), false);
        XmlPath::ObserveReads(nullptr);
        ASSERT_TRUE(exported);
        std::size_t stepReads = 0;
        std::size_t nothereReads = 0;
        for (const std::u16string& text : readTexts) {
            if (text.find(u"'once'") != std::u16string::npos) ++stepReads;
            if (text.find(u"'nothere'") != std::u16string::npos) ++nothereReads;
        }
        // Seven models are built (one position has no id): a step that
        // does not join is read once alone and again in each destination.
        if (c.joined)
            EXPECT_EQ(stepReads, 1u);
        else
            EXPECT_GE(stepReads, 1u + 7u);
        EXPECT_EQ(nothereReads, 1u);

        std::size_t compiled = 0;
        ASSERT_NO_FATAL_FAILURE(ExpectInterleavedModelsAsBuiltAlone(compiled));
    }
}

// The nodes that parsing `text` charges.
std::size_t ParseNodes(const std::string& text) {
    CreationBudget budget;
    const CreationBudgetScope scope(budget);
    auto document = XmlDocument::CreateFromMemory(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    EXPECT_NE(document, nullptr);
    return CreationBudget::DefaultAllowance().nodes - budget.Left(CreationBudget::Kind::Nodes);
}

// Models built from one parsed member are charged what each reads again of
// the documents: every build after the first its model's elements, and the
// inner-data elements it reads from the index made once; so a member of
// many models spends the budget in proportion to its models. A call whose
// budget refused a charge writes no package.
TEST_F(PrecompiledExportTest, ModelsBuiltFromOneParseAreChargedWhatEachReads) {
    struct Case {
        const char* what;
        int items;       // of each model, with three entries each
        int innerItems;  // that every model takes in, with two entries each
    };
    const Case cases[] = {
        {"models of many elements", 60, 0},
        {"an inner data that every model reads", 0, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto membersOf = [&c](int models) {
            std::string xml = "<psd version='1.0'>";
            for (int m = 0; m < models; ++m) {
                xml += "<model id='N" + std::to_string(m) + "'>";
                for (int i = 0; i < c.items; ++i)
                    xml += PickOneItem("a" + std::to_string(i), "xyz");
                xml += "</model>";
            }
            return xml + "</psd>";
        };
        // An item no model has, then the items every model takes in.
        std::string inner = "<innerpsd version='1.0'><item name='none' priority='1'/>";
        for (int i = 0; i < c.innerItems; ++i) {
            inner += "<item name='in" + std::to_string(i) +
                     "' inneritem='yes' category='feature' type='pickone' default='o'>"
                     "<pickone name='o'/><pickone name='p'/></item>";
        }
        inner += "</innerpsd>";
        // What each model after the first reads again, at the least.
        const std::size_t modelElements = 1 + 4 * static_cast<std::size_t>(c.items);
        const std::size_t innerElements = 3 * static_cast<std::size_t>(c.innerItems);
        const auto nodesSpent = [&](int models, std::size_t allowance, bool* exported) {
            PsdPackageBuilder main = test::MainPackage();
            main.Remove(kExtCapsDataMember).AddText(kInnerDataMember, inner);
            main.AddText(kManyMember, membersOf(models)).AddCheckFor(kManyMember);
            auto store = Open(main, std::nullopt);
            EXPECT_NE(store, nullptr);
            if (!store) return std::size_t{0};
            CreationBudget::Allowance limits = CreationBudget::DefaultAllowance();
            limits.nodes = allowance;
            CreationBudget budget(limits);
            CreationBudgetScope scope(budget);
            *exported = ExportPrecompiled(*store, Out(), false);
            return allowance - budget.Left(CreationBudget::Kind::Nodes);
        };
        bool exported = false;
        const std::size_t one = nodesSpent(1, 1000000, &exported);
        EXPECT_TRUE(exported);
        const std::size_t nine = nodesSpent(9, 1000000, &exported);
        EXPECT_TRUE(exported);
        // Beyond parsing the larger member, each model after the first
        // reads its own elements and the inner data again.
        EXPECT_GE(nine - one, ParseNodes(membersOf(9)) - ParseNodes(membersOf(1)) +
                                  8 * (modelElements + innerElements));

        // The same export short of what it spends: nothing is written.
        std::filesystem::remove(OutPath());
        nodesSpent(9, nine - 1, &exported);
        EXPECT_FALSE(exported);
    }
}

TEST(PrecompiledMemberNameTest, NamesFollowTheMemberAndPosition) {
    struct Case {
        std::u16string member;
        std::size_t position;
        std::u16string expected;
    };
    const Case cases[] = {
        {u"a.psd", 2, u"a_2.ssd"},
        {u"p_series.psd", 0, u"p_series_0.ssd"},
        {u"dir.v2/model", 11, u"dir_11.ssd"},
        {u"noext", 1, u"noext_1.ssd"},
        {u"two.dots.psd", 3, u"two.dots_3.ssd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.member));
        EXPECT_EQ(PrecompiledMemberName(c.member, c.position), c.expected);
    }
}

}  // namespace
}  // namespace capsdb
