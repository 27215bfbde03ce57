// Small hostile packages and host values that state or hold far more data
// than any real one: each is refused by its ceiling before it is inflated,
// and a model is still served from what is intact.
#include <gtest/gtest.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <map>
#include <string>
#include <vector>

#include "capsdb/host/host_services.h"
#include "capsdb/host/host_storage.h"
#include "capsdb/common/binary_archive.h"
#include "capsdb/common/creation_budget.h"
#include "capsdb/zip/zip_archive_reader.h"
#include "capsdb/model/caps_model.h"
#include "capsdb/model/model_archive.h"
#include "capsdb/model/pick_one_item.h"
#include "capsdb/model/storage_item.h"
#include "capsdb/psd/inner_data_filter.h"
#include "capsdb/psd/model_build.h"
#include "capsdb/psd/model_list.h"
#include "capsdb/psd/psd_store.h"
#include "capsdb/xml/xml_parser_input.h"
#include "tests/support/fake_host.h"
#include "tests/support/member_reads.h"
#include "tests/support/psd_package_builder.h"
#include "tests/support/text_encoding.h"

namespace capsdb {
namespace {

namespace fs = std::filesystem;
using test::ArchiveBytes;
using test::Bytes;
using test::PsdPackageBuilder;
using Kind = CreationBudget::Kind;

constexpr char16_t kCacheName[] = u"CDB_SERIALIZEDPSD";
constexpr char16_t kMarker[] = u"compiled_marker";

// `size` bytes of "x" as one raw deflate stream (as a ZIP member holds it),
// made in pieces so that the test never holds the whole member.
Bytes DeflatedRun(std::uint64_t size, uLong& crc) {
    z_stream zs{};
    EXPECT_EQ(deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY),
              Z_OK);
    const Bytes piece(64 * 1024, 'x');
    Bytes out;
    std::uint8_t buffer[16 * 1024];
    crc = crc32(0, nullptr, 0);
    std::uint64_t left = size;
    int result = Z_OK;
    do {
        const uInt now = static_cast<uInt>(std::min<std::uint64_t>(left, piece.size()));
        crc = crc32(crc, piece.data(), now);
        left -= now;
        zs.next_in = const_cast<Bytef*>(piece.data());
        zs.avail_in = now;
        const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        do {
            zs.next_out = buffer;
            zs.avail_out = sizeof buffer;
            result = deflate(&zs, flush);
            out.insert(out.end(), buffer, buffer + (sizeof buffer - zs.avail_out));
        } while (zs.avail_out == 0);
    } while (left > 0);
    EXPECT_EQ(result, Z_STREAM_END);
    deflateEnd(&zs);
    return out;
}

// A raw archive padded with zeros to exactly `rawLength` bytes, packed.
Bytes PaddedTo(ArchiveBytes bytes, std::uint32_t rawLength) {
    const std::size_t size = bytes.Data().size();
    EXPECT_LE(size, rawLength);
    bytes.Raw(Bytes(rawLength - size, 0));
    return bytes.Packed();
}

class HostilePackageTest : public ::testing::Test {
protected:
    void SetUp() override { mainRows_ = test::ExpectedMainRows(main_); }

    fs::path MainPath() const { return folder_.Path() / "capsdb.psz"; }

    std::unique_ptr<PsdStore> Open() {
        callbacks_ = host_.Callbacks();
        return PsdStore::Create(&services_, HostStorage(&callbacks_), folder_.File("capsdb.psz"),
                                u"");
    }

    // Writes the main package, builds the model from it and tells whether it
    // came from a compiled form (carrying the marker item) or the documents.
    enum class Source { kNone, kCompiled, kDocuments };
    Source Build(std::u16string_view id) {
        if (!main_.WriteTo(MainPath())) return Source::kNone;
        return BuildFromWrittenPackage(id);
    }
    Source BuildFromWrittenPackage(std::u16string_view id) {
        auto store = Open();
        if (!store) return Source::kNone;
        auto model = BuildModel(*store, id);
        if (!model) return Source::kNone;
        if (model->FindItem(kMarker) != nullptr) return Source::kCompiled;
        return model->FindItem(u"paper_size") != nullptr ? Source::kDocuments : Source::kNone;
    }

    // The raw compiled form of "Sample P20", valid against the package's
    // model list: its head, then a model holding only the marker item.
    ArchiveBytes CompiledP20() const {
        const ModelListEntry* row = nullptr;
        const ModelListEntry* inner = nullptr;
        for (const ModelListEntry& entry : mainRows_) {
            if (entry.modelId == u"Sample P20") row = &entry;
            if (entry.modelId == kInnerDataMember) inner = &entry;
        }
        EXPECT_TRUE(row != nullptr && inner != nullptr);
        ArchiveBytes bytes;
        if (row == nullptr || inner == nullptr) return bytes;
        bytes.Int32(1).Text(u"Sample P20");
        bytes.Int32(row->checksum).Text(row->releaseVersion).Int32(inner->checksum);
        CapsModel body;
        body.AddItem(std::make_unique<StorageItem>(kMarker, u"attribute", u"1"));
        BinaryArchive archive;
        WriteModelArchive(body, &archive);
        bytes.Raw(archive.Data());
        return bytes;
    }

    test::ScratchFolder folder_;
    test::FakeHost host_;
    HostCallbacks callbacks_{};
    HostServices services_{u"tester"};
    PsdPackageBuilder main_ = test::MainPackage();
    std::vector<ModelListEntry> mainRows_;
};

// A member is refused before it is inflated when its recorded size is above
// the ceiling, and never delivered past the ceiling whatever is recorded.
TEST_F(HostilePackageTest, ZipMembersAboveTheCeilingAreFailedReads) {
    constexpr std::uint64_t kCeiling = ZipArchiveReader::kMaxEntrySize;
    uLong aboveCrc = 0;
    const Bytes above = DeflatedRun(kCeiling + 1, aboveCrc);  // about 32 KB
    uLong atCrc = 0;
    const Bytes at = DeflatedRun(kCeiling, atCrc);
    uLong smallCrc = 0;
    const Bytes small = DeflatedRun(1000, smallCrc);
    ASSERT_LT(above.size(), 64u * 1024);

    ASSERT_TRUE(main_.WriteTo(MainPath()));
    test::AppendRawMember(MainPath(), "above.psd", above, aboveCrc, kCeiling + 1);
    test::AppendRawMember(MainPath(), "at.psd", at, atCrc, kCeiling);
    // A few bytes recorded as 1 GiB, and 32 MiB + 1 recorded as 1000 bytes.
    test::AppendRawMember(MainPath(), "stated.psd", small, smallCrc, 1ull << 30);
    test::AppendRawMember(MainPath(), "understated.psd", above, aboveCrc, 1000);

    struct Case {
        const char16_t* member;
        bool readable;
        std::uint64_t size;
    };
    const Case cases[] = {
        {u"above.psd", false, 0},
        {u"stated.psd", false, 0},
        {u"understated.psd", false, 0},
        {u"at.psd", true, kCeiling},
    };
    auto reader = ZipArchiveReader::Create(MainPath().u16string());
    ASSERT_NE(reader, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(
            std::string(c.member, c.member + std::char_traits<char16_t>::length(c.member)));
        Bytes out;
        EXPECT_EQ(reader->ReadEntry(c.member, out), c.readable);
        if (c.readable) {
            EXPECT_EQ(out.size(), c.size);
        } else {
            // Refused before inflating, or cut at what was recorded.
            EXPECT_LE(out.size(), 1000u);
        }
    }

    // The package is scanned for its documents: the hostile members are
    // passed over and the intact ones still serve the model.
    EXPECT_EQ(BuildFromWrittenPackage(u"Sample P10"), Source::kDocuments);
}

// A main package without a list whose model document comes after 50
// members that inflate 1,000 times past the text ceiling (so that they are
// never parsed), and beside them a padding of random bytes stored as they
// are and named as a model document ("zpad.psd"), which does not parse.
// Neither buys the scan anything: it reads as many bombs with the padding
// as without it, no more than its own allowance pays for, and answers the
// package as refused either way, as it did when the padding's stored bytes
// bought the scan more bombs; the package without them gives its model.
TEST_F(HostilePackageTest, BombsBeforeTheModelBuyNothingWithAPaddingAfterIt) {
    const Bytes bomb(kMaxXmlTextBytes + (std::size_t{1} << 20), ' ');
    constexpr int kBombs = 50;
    Bytes padding(std::size_t{1} << 20);
    std::uint32_t seed = 71;
    for (std::uint8_t& byte : padding) {
        seed = seed * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(seed >> 24);
    }
    const std::size_t ownInflated =
        CreationBudget::ExtensionScanAllowance(CreationBudget::DefaultAllowance()).inflated;
    ASSERT_LT(ownInflated, kBombs * bomb.size());

    const fs::path plain = folder_.Path() / "plain.psz";
    const fs::path bombs = folder_.Path() / "bombs.psz";
    const fs::path padded = folder_.Path() / "padded.psz";
    ASSERT_TRUE(main_.WriteTo(plain));
    PsdPackageBuilder withBombs = main_;
    for (int i = 0; i < kBombs; ++i) {
        std::u16string name = u"a";
        name += static_cast<char16_t>(u'0' + i / 10);
        name += static_cast<char16_t>(u'0' + i % 10);
        withBombs.Add(name + u".psd", bomb);
    }
    ASSERT_TRUE(withBombs.WriteTo(bombs));
    fs::copy_file(bombs, padded);
    {
        zipFile zip = zipOpen64(padded.c_str(), APPEND_STATUS_ADDINZIP);
        ASSERT_NE(zip, nullptr);
        zip_fileinfo info{};
        ASSERT_EQ(zipOpenNewFileInZip(zip, "zpad.psd", &info, nullptr, 0, nullptr, 0, nullptr, 0,
                                      0),
                  ZIP_OK);
        ASSERT_EQ(zipWriteInFileInZip(zip, padding.data(), static_cast<unsigned>(padding.size())),
                  ZIP_OK);
        ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
        ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
    }
    ASSERT_GT(fs::file_size(padded), fs::file_size(bombs) + padding.size());

    const struct {
        const char* what;
        const fs::path& path;
        bool bombs;
    } cases[] = {
        {"the package alone", plain, false},
        {"bombs before the model", bombs, true},
        {"bombs before the model and a padding", padded, true},
    };
    std::optional<std::size_t> bombsReadWithout;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(MainPath());
        fs::copy_file(c.path, MainPath());
        CreationBudget budget;
        CreationBudgetScope scope(budget);
        std::unique_ptr<PsdStore> store;
        const std::map<std::u16string, std::size_t> reads =
            test::MemberReadsOf([&] { store = Open(); });
        std::size_t bombsRead = 0;
        for (const auto& [name, count] : reads)
            if (name.front() == u'a') bombsRead += count;
        // Decided: the package gives its model only without the bombs.
        EXPECT_EQ(store != nullptr && store->FindModel(u"Sample P10") != nullptr, !c.bombs);
        EXPECT_EQ(budget.Refusals() != 0, c.bombs);
        // The creation's own allowance is left whole; the scan's own part
        // paid for every bomb inflated (the last read was refused before
        // inflating).
        EXPECT_EQ(budget.Left(Kind::Inflated), CreationBudget::DefaultAllowance().inflated);
        if (!c.bombs) {
            EXPECT_EQ(bombsRead, 0u);
            continue;
        }
        ASSERT_GT(bombsRead, 1u);
        EXPECT_LE((bombsRead - 1) * bomb.size(), ownInflated);
        EXPECT_LT(bombsRead, static_cast<std::size_t>(kBombs));
        if (!bombsReadWithout) bombsReadWithout = bombsRead;
        EXPECT_EQ(bombsRead, *bombsReadWithout);
    }
}

// A model document that would send the parser down its slow paths (an
// internal DTD subset, whose attribute defaults go to every element of their
// name; a start tag of very many attributes) is refused before it is parsed,
// in UTF-8 as in EBCDIC, and the model is not built; quickly. So is one whose
// parse meets an error. The document with an external document type only, or
// with a start tag at the attribute ceiling, builds as before.
TEST_F(HostilePackageTest, ModelDocumentsOnTheParsersSlowPathsAreRefused) {
    const Bytes& original = *main_.Find(test::kMainModelsMember);
    std::string body(original.begin(), original.end());
    body.erase(0, body.find("?>") + 2);  // the XML declaration
    const std::size_t rootName = body.find("<psd") + 4;
    const auto attributes = [](std::size_t count) {
        std::string text;
        for (std::size_t i = 0; i < count; ++i) text += " a" + std::to_string(i) + "=''";
        return text;
    };
    std::string subset = "[<!ATTLIST pickone";
    for (int i = 0; i < 20000; ++i) subset += " a" + std::to_string(i) + " CDATA ''";
    subset += ">]>";
    const std::string defaults = "<!DOCTYPE psd " + subset;
    std::string reference = body;
    reference.insert(body.find('>', rootName) + 1, "&e;");
    const auto withRootAttributes = [&](std::size_t count) {
        std::string text = body;
        text.insert(rootName, attributes(count));
        return text;
    };
    struct Case {
        const char* what;
        std::string document;  // after the XML declaration
        bool builds;
    } cases[] = {
        {"as it is", body, true},
        {"an external document type", "<!DOCTYPE psd SYSTEM 'psd.dtd'>" + body, true},
        {"an ordinary public identifier",
         "<!DOCTYPE psd PUBLIC '-//Q//DTD PSD 1.0//EN' 'psd.dtd'>" + body, true},
        {"attribute defaults for every entry", defaults + body, false},
        // The parser ends a public identifier's literal early, at a quote of
        // the other kind or a tab, and reads the rest as its system literal.
        {"attribute defaults behind a public identifier a quote ends",
         "<!DOCTYPE psd PUBLIC 'x\"'>\" " + subset + body, false},
        {"attribute defaults behind a public identifier a tab ends",
         "<!DOCTYPE psd PUBLIC \"x\t'\">' " + subset + body, false},
        {"an undeclared entity behind an external document type",
         "<!DOCTYPE psd SYSTEM 'psd.dtd'>" + reference, false},
        // The root has two attributes of its own.
        {"a root element at the attribute ceiling",
         withRootAttributes(kMaxXmlAttributesPerElement - 2), true},
        {"a root element one over the ceiling", withRootAttributes(kMaxXmlAttributesPerElement - 1),
         false},
        {"a root element of 100,000 attributes", withRootAttributes(100000), false},
    };
    for (const Case& c : cases) {
        for (const auto& [encoding, name] :
             {std::pair("UTF-8", "UTF-8"), std::pair("IBM037", "IBM037")}) {
            SCOPED_TRACE(std::string(c.what) + " in " + encoding);
            const std::string text =
                "<?xml version=\"1.0\" encoding=\"" + std::string(name) + "\"?>" + c.document;
            main_.Add(test::kMainModelsMember, test::EncodeText(text, encoding));
            const auto started = std::chrono::steady_clock::now();
            EXPECT_EQ(Build(u"Sample P10"), c.builds ? Source::kDocuments : Source::kNone);
            EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
        }
    }
}

// A model document is read up to the ceiling on the text the parser reads,
// whatever encoding carries it, and not one byte beyond.
TEST_F(HostilePackageTest, ModelDocumentsAreReadUpToTheTextCeiling) {
    const Bytes& original = *main_.Find(test::kMainModelsMember);
    std::string body(original.begin(), original.end());
    body.erase(0, body.find("?>") + 2);  // the XML declaration
    struct Encoding {
        const char* label;  // as the declaration names it
        const char* name;   // as the bytes are made
        const char* byteOrderMark;
    };
    for (const Encoding& encoding : {Encoding{"UTF-8", "UTF-8", ""},
                                     Encoding{"UTF-16", "UTF-16LE", "\xFF\xFE"}}) {
        for (const std::size_t over : {std::size_t{0}, std::size_t{1}}) {
            SCOPED_TRACE(std::string(encoding.label) + (over == 0 ? " at" : " one over") +
                         " the ceiling");
            const std::string declaration =
                "<?xml version=\"1.0\" encoding=\"" + std::string(encoding.label) + "\"?>";
            const std::size_t fixed = declaration.size() + body.size() + 7;  // "<!--" "-->"
            ASSERT_LT(fixed, kMaxXmlTextBytes);
            const std::string text = declaration + "<!--" +
                                     std::string(kMaxXmlTextBytes + over - fixed, 'x') + "-->" +
                                     body;
            ASSERT_EQ(text.size(), kMaxXmlTextBytes + over);
            main_.Add(test::kMainModelsMember,
                      test::EncodeText(text, encoding.name, encoding.byteOrderMark));
            EXPECT_EQ(Build(u"Sample P10"), over == 0 ? Source::kDocuments : Source::kNone);
        }
    }
}

// The model list: a raw length above its ceiling makes the list unreadable,
// and a main package with an unreadable list opens no store, as one with a
// damaged list; at the ceiling the package still serves the model. However
// many rows the list states, at most the row ceiling is read.
TEST_F(HostilePackageTest, ModelListsAreBoundedInSizeAndRows) {
    const std::vector<ModelListEntry> rows = mainRows_;
    const std::uint32_t count = static_cast<std::uint32_t>(rows.size());
    struct Case {
        const char* what;
        Bytes packed;
        bool readable;
    };
    const Case cases[] = {
        {"raw length at the ceiling",
         PaddedTo(test::ModelListBytes(count, rows), kMaxModelListRawLength), true},
        {"raw length above the ceiling",
         PaddedTo(test::ModelListBytes(count, rows), kMaxModelListRawLength + 1), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_LT(c.packed.size(), 4096u);
        const auto read = ReadModelListRows(c.packed);
        ASSERT_EQ(read.has_value(), c.readable);
        if (read) {
            EXPECT_EQ(*read, rows);
        }
        main_ = test::MainPackage().Add(std::u16string(kModelListMember), c.packed);
        EXPECT_EQ(Build(u"Sample P10"), c.readable ? Source::kDocuments : Source::kNone);
    }

    // Every 20 zero bytes read as a row of four empty texts: 1 MiB would be
    // over 50,000 rows.
    for (const std::uint32_t stated : {kMaxModelListRows + 1, 0x7fffffffu, 0xffffffffu}) {
        SCOPED_TRACE(stated);
        const Bytes packed = PaddedTo(ArchiveBytes().Int32(static_cast<std::int32_t>(stated)),
                                      kMaxModelListRawLength);
        EXPECT_LT(packed.size(), 4096u);
        const auto read = ReadModelListRows(packed);
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(read->size(), kMaxModelListRows);
    }
    // A list of real rows up to the ceiling is read whole.
    std::vector<ModelListEntry> many;
    for (std::uint32_t i = 0; i < kMaxModelListRows; ++i) {
        const std::u16string number(
            std::u16string(u"Model ") + static_cast<char16_t>(u'0' + i % 10) +
            static_cast<char16_t>(u'0' + i / 10 % 10) + static_cast<char16_t>(u'0' + i / 100 % 10) +
            static_cast<char16_t>(u'0' + i / 1000 % 10));
        many.push_back({number, u"models.psd", u"", u"1.0", static_cast<std::int32_t>(i)});
    }
    const auto readMany = ReadModelListRows(test::PackedModelList(many));
    ASSERT_TRUE(readMany.has_value());
    EXPECT_EQ(*readMany, many);
}

// A compiled model (the host's value or a precompiled member) that states a
// raw length above its ceiling is not unpacked, even when the stream really
// holds that much: the model is built from the documents instead.
TEST_F(HostilePackageTest, CompiledModelsAboveTheCeilingAreNotUnpacked) {
    const Bytes atCeiling = PaddedTo(CompiledP20(), kMaxCompiledModelRawLength);
    const Bytes aboveCeiling = PaddedTo(CompiledP20(), kMaxCompiledModelRawLength + 1);
    ASSERT_LT(aboveCeiling.size(), 32u * 1024);

    std::vector<ModelListEntry> rows = mainRows_;
    for (ModelListEntry& row : rows) {
        if (row.modelId == u"Sample P20") row.precompiledMember = u"p_series_1.ssd";
    }
    struct Case {
        const char* what;
        const Bytes* cache;
        const Bytes* member;
        Source expected;
    };
    const Case cases[] = {
        {"cache at the ceiling", &atCeiling, nullptr, Source::kCompiled},
        {"cache above the ceiling", &aboveCeiling, nullptr, Source::kDocuments},
        {"member at the ceiling", nullptr, &atCeiling, Source::kCompiled},
        {"member above the ceiling", nullptr, &aboveCeiling, Source::kDocuments},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.cache != nullptr) {
            host_.SetValue(kCacheName, *c.cache);
        } else {
            host_.RemoveValue(kCacheName);
        }
        main_ = test::WithModelList(test::MainPackage(), rows);
        if (c.member != nullptr) main_.Add(u"p_series_1.ssd", *c.member);
        EXPECT_EQ(Build(u"Sample P20"), c.expected);
    }
}

TEST(PackedCeilings, SpecFilterAboveItsCeilingIsRefused) {
    const ArchiveBytes items = test::SpecFilterBytes({{u"media", {u"plain"}}});
    SpecFilterMap filter;
    ASSERT_TRUE(filter.LoadPacked(PaddedTo(items, SpecFilterMap::kMaxRawLength)));
    EXPECT_EQ(filter.Lookup(u"media"), std::vector<std::u16string>{u"plain"});

    SpecFilterMap refused;
    EXPECT_FALSE(refused.LoadPacked(PaddedTo(items, SpecFilterMap::kMaxRawLength + 1)));
    EXPECT_TRUE(refused.Items().empty());
}

TEST(PackedCeilings, EveryPackedValueHasACeilingCheckedBeforeInflating) {
    const Bytes atDefault = PaddedTo(ArchiveBytes().Int32(7), BinaryArchive::kMaxRawLength);
    const Bytes aboveDefault = PaddedTo(ArchiveBytes().Int32(7), BinaryArchive::kMaxRawLength + 1);
    BinaryArchive archive;
    ASSERT_TRUE(archive.LoadPacked(atDefault));
    EXPECT_EQ(archive.Data().size(), BinaryArchive::kMaxRawLength);
    EXPECT_FALSE(BinaryArchive().LoadPacked(aboveDefault));

    // A reader's own ceiling, below the default.
    const Bytes small = PaddedTo(ArchiveBytes().Int32(7), 1000);
    EXPECT_TRUE(BinaryArchive().LoadPacked(small, 1000));
    EXPECT_FALSE(BinaryArchive().LoadPacked(small, 999));
}


// ---- Patches and replace rules that would grow the model without bound ----------

std::string PickOneItemXml(std::string_view name) {
    return "<item name=\"" + std::string(name) +
           "\" category=\"feature\" type=\"pickone\" default=\"on\"><pickone name=\"on\"/></item>";
}

// A merge that adds `name` to "Sample P10".
std::string AddingMerge(std::string_view name) {
    return "<merge txpath=\"/psd/model[@id='Sample P10']/item[@name='" + std::string(name) +
           "']\">" + PickOneItemXml(name) + "</merge>";
}

std::string Patch(std::string_view merges) {
    return "<pluginpsd version=\"1.0\">" + std::string(merges) + "</pluginpsd>";
}

std::string Repeated(std::string_view text, std::size_t count) {
    std::string out;
    out.reserve(text.size() * count);
    for (std::size_t i = 0; i < count; ++i) out += text;
    return out;
}

class HostilePatchTest : public HostilePackageTest {
protected:
    // Builds "Sample P10" from the documents of the main package; a model
    // that an earlier case left in the host's cache is not taken.
    std::unique_ptr<CapsModel> BuildP10() {
        host_.RemoveValue(kCacheName);
        if (!main_.WriteTo(MainPath())) return nullptr;
        auto store = Open();
        return store ? BuildModel(*store, u"Sample P10") : nullptr;
    }

    static std::vector<std::u16string> Entries(CapsModel& model, std::u16string_view item) {
        std::vector<std::u16string> names;
        if (auto* pickOne = dynamic_cast<PickOneItem*>(model.FindItem(item))) {
            for (PickOneEntry* entry : pickOne->GetEntries()) names.push_back(entry->GetName());
        }
        return names;
    }
};

// A patch whose merge selects nothing appends each child under every node of
// its parent path, and the next child selects again in the grown tree:
// "//*/none" doubles the document with each child. The patch is refused
// whole (its first merge, which alone would apply, too); the other patches
// apply and the model is made from the intact package.
// Three plug-ins that each add 1,000 items of 20 entries with a rule each
// (some 106,000 nodes a patch, over half a creation's growth each) are all
// applied within one creation's budget: a patch may always add its own
// elements once, beside the growth that copies into several destinations
// share. The model has every item and is cached.
TEST_F(HostilePatchTest, LargePluginsEachAddTheirOwnElementsOnce) {
    constexpr int kPatches = 3;
    constexpr int kItems = 1000;
    constexpr int kEntries = 20;
    for (int p = 0; p < kPatches; ++p) {
        std::string merges;
        for (int i = 0; i < kItems; ++i) {
            const std::string name = "p" + std::to_string(p) + "_" + std::to_string(i);
            merges += "<merge txpath=\"/psd/model[@id='Sample P10']/item[@name='" + name +
                      "']\"><item name=\"" + name +
                      "\" category=\"feature\" type=\"pickone\" default=\"e0\">";
            for (int e = 0; e < kEntries; ++e) {
                merges += "<pickone name=\"e" + std::to_string(e) +
                          "\"><constraint><condition expression=\"" + name + " == e" +
                          std::to_string(e) + "\"/></constraint></pickone>";
            }
            merges += "</item></merge>";
        }
        main_.AddText(u"plugin/large" + std::u16string(1, u'0' + p) + u"/patch.psd", Patch(merges));
    }
    host_.RemoveValue(kCacheName);
    ASSERT_TRUE(main_.WriteTo(MainPath()));
    std::unique_ptr<CapsModel> model;
    {
        const CreationBudgetRoot creation;
        ASSERT_TRUE(creation.Owns());
        auto store = Open();
        ASSERT_NE(store, nullptr);
        model = BuildModel(*store, u"Sample P10");
        EXPECT_EQ(CreationBudget::RefusalsCurrent(), 0u);
    }
    ASSERT_NE(model, nullptr);
    for (int p = 0; p < kPatches; ++p) {
        for (int i : {0, kItems / 2, kItems - 1}) {
            const std::string name = "p" + std::to_string(p) + "_" + std::to_string(i);
            SCOPED_TRACE(name);
            EXPECT_EQ(Entries(*model, std::u16string(name.begin(), name.end())).size(),
                      static_cast<std::size_t>(kEntries));
        }
    }
    EXPECT_NE(model->FindItem(u"paper_size"), nullptr);
    EXPECT_TRUE(host_.Value(kCacheName).has_value());
}

TEST_F(HostilePatchTest, DoublingMergesAreRefusedWhole) {
    for (const std::size_t children : {16u, 20u}) {
        SCOPED_TRACE(children);
        main_ = test::MainPackage();
        const std::string doubling = "<merge txpath=\"//*/none\">" + Repeated("<a/>", children) +
                                     "</merge>";
        main_.AddText(u"plugin/a/doubling.psd", Patch(AddingMerge("partial") + doubling))
            .AddText(u"plugin/b/ordinary.psd", Patch(AddingMerge("patched")));
        auto model = BuildP10();
        ASSERT_NE(model, nullptr);
        EXPECT_NE(model->FindItem(u"patched"), nullptr);
        EXPECT_EQ(model->FindItem(u"partial"), nullptr);
        EXPECT_NE(model->FindItem(u"paper_size"), nullptr);
    }
}

// One merge of many children: each is found once, from one walk of the
// patch. Merged into an existing item they change nothing, and the
// destination is selected once. Appended under a model, the destination is
// selected again after each, in a model grown by the one before: its last
// step takes its candidates from the index of the document's elements of
// its name, kept up to date by each append, so that each selection costs
// what its text does and all are applied, whatever the predicates of the
// model's step.
TEST_F(HostilePatchTest, MergesOfManyChildrenAreAppliedInOneWalkOrRefusedWhole) {
    const struct {
        const char* label;
        std::string txpath;
        std::size_t children;
        bool applied;
    } cases[] = {
        {"40,000 into an item", "/psd/model[@id='Sample P10']/item[@name='duplex']", 40000, true},
        {"40 under the model", "/psd/model[@id='Sample P10']/none", 40, true},
        {"40,000 under the model", "/psd/model[@id='Sample P10']/none", 40000, true},
        {"40,000 under the first such model", "/psd/model[@id='Sample P10'][1]/none", 40000,
         true},
        {"40,000 under the model found by its position",
         "/psd/model[@id='Sample P10'][position()=1]/none", 40000, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        main_ = test::MainPackage();
        const std::string many = "<merge txpath=\"" + c.txpath + "\">" +
                                 Repeated("<a/>", c.children) + "</merge>";
        main_.AddText(u"plugin/a/many.psd", Patch(many + AddingMerge("after")))
            .AddText(u"plugin/b/ordinary.psd", Patch(AddingMerge("patched")));
        auto model = BuildP10();
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(model->FindItem(u"after") != nullptr, c.applied);
        EXPECT_NE(model->FindItem(u"patched"), nullptr);
        EXPECT_EQ(Entries(*model, u"duplex"), (std::vector<std::u16string>{u"off", u"longedge"}));
    }
}

// A replace rule whose child is copied over every node that its path
// selects: 3,000 "z" elements each replaced by a "z" of 3,000 elements. The
// rule document is refused whole, its ordinary first rule too.
TEST_F(HostilePatchTest, ReplacementsOverTheBudgetAreRefusedWhole) {
    const Bytes& original = *main_.Find(test::kMainModelsMember);
    std::string models(original.begin(), original.end());
    const std::string opening = "<model id=\"Sample P10\">";
    const std::string duplexRule =
        "<replace txpath=\"/psd/model/item[@name='duplex']\"><item name=\"duplex\" "
        "category=\"feature\" type=\"pickone\" default=\"off\"><pickone name=\"off\"/></item>"
        "</replace>";
    const struct {
        const char* label;
        std::size_t targets;
        std::size_t elements;
        std::vector<std::u16string> duplex;
    } cases[] = {
        {"3,000 x 3,000", 3000, 3000, {u"off", u"longedge", u"shortedge"}},
        {"3 x 3", 3, 3, {u"off"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::string withZ = models;
        withZ.insert(withZ.find(opening) + opening.size(), Repeated("<z/>", c.targets));
        const std::string rules = "<extcapspsd version=\"1.0\">" + duplexRule +
                                  "<replace txpath=\"/psd/model/z\"><z>" +
                                  Repeated("<y/>", c.elements - 1) + "</z></replace></extcapspsd>";
        main_ = test::MainPackage();
        main_.AddText(test::kMainModelsMember, withZ)
            .AddText(u"extcapsdata.psd", rules)
            .AddText(u"plugin/b/ordinary.psd", Patch(AddingMerge("patched")));
        auto model = BuildP10();
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(Entries(*model, u"duplex"), c.duplex);
        EXPECT_NE(model->FindItem(u"patched"), nullptr);
    }
}

}  // namespace
}  // namespace capsdb
