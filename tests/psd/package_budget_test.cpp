// What the packages of one creation may make it read: a ceiling on the
// members of a package, a ceiling on what one member inflates, and the
// creation's budget over all of them. A hostile extension package still
// leaves the models of the main package; a hostile main package gives none.
// Ordinary packages build byte for byte as before.
#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "capsdb/common/creation_budget.h"
#include "capsdb/common/text_conversions.h"
#include "capsdb/host/host_services.h"
#include "capsdb/host/host_storage.h"
#include "bench/large_psd.h"
#include "capsdb/model/caps_model.h"
#include "capsdb/platform/file_identity.h"
#include "capsdb/psd/model_build.h"
#include "capsdb/psd/model_list.h"
#include "capsdb/psd/package_list_cache.h"
#include "capsdb/psd/parsed_member_share.h"
#include "capsdb/psd/psd_assembly.h"
#include "capsdb/psd/psd_document.h"
#include "capsdb/psd/psd_store.h"
#include "capsdb/xml/xml_parser_input.h"
#include "capsdb/zip/zip_archive_reader.h"
#include "tests/support/fake_host.h"
#include "tests/support/member_reads.h"
#include "tests/support/psd_package_builder.h"

namespace capsdb {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::PsdPackageBuilder;
using Kind = CreationBudget::Kind;

constexpr char16_t kCacheName[] = u"CDB_SERIALIZEDPSD";

// 64-bit FNV-1a.
std::uint64_t Digest(const Bytes& bytes) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (std::uint8_t byte : bytes) {
        hash ^= byte;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

std::u16string Wide(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// The member name "{prefix}{digit}.psd". Built by appending: GCC 12 warns
// falsely (-Wrestrict) about a literal added in front of a temporary string.
std::u16string DigitMember(char16_t prefix, int digit) {
    std::u16string name(1, prefix);
    name += static_cast<char16_t>(u'0' + digit);
    name += u".psd";
    return name;
}

// A model document of `count` models "m{first}", "m{first + 1}", ...
std::string ModelsDocument(int first, int count) {
    std::string xml = "<psd version=\"1.0\">";
    for (int i = first; i < first + count; ++i)
        xml += "<model id=\"m" + std::to_string(i) + "\"/>";
    return xml + "</psd>";
}

// ModelsDocument followed by `padding` empty elements, which a scan reads
// and which deflate to almost nothing: a package of such members costs its
// scan far more than the share its size on disk gives.
std::string PaddedModelsDocument(int first, int count, std::size_t padding) {
    std::string xml = ModelsDocument(first, count);
    xml.resize(xml.size() - std::string_view("</psd>").size());
    for (std::size_t i = 0; i < padding; ++i) xml += "<x/>";
    return xml + "</psd>";
}

// The share of a scan's allowance that the package at `path` gives: that of
// the bytes of the members it parses.
CreationBudget::Allowance ShareOf(const std::u16string& path) {
    const std::unique_ptr<ZipArchiveReader> package = ZipArchiveReader::Create(path);
    return CreationBudget::PackageShare(package ? ParsedMemberBytes(*package) : 0);
}

class PackageBudgetTest : public ::testing::Test {
protected:
    void SetUp() override { ClearPackageRowsForTesting(); }
    void TearDown() override { ClearPackageRowsForTesting(); }

    std::u16string MainPath() const { return folder_.File("capsdb.psz"); }
    std::u16string ExtensionPath() const { return folder_.File("extbin.psz"); }

    std::unique_ptr<PsdStore> Open(bool withExtension = true) {
        callbacks_ = host_.Callbacks();
        return PsdStore::Create(&services_, HostStorage(&callbacks_), MainPath(),
                                withExtension ? ExtensionPath() : u"");
    }

    // The compiled model of `id` as the host's cache receives it, built from
    // the documents.
    std::uint64_t CompiledDigest(std::u16string_view id) {
        host_.RemoveValue(kCacheName);
        auto store = Open();
        if (!store || !BuildModel(*store, id)) return 0;
        const std::optional<Bytes> value = host_.Value(kCacheName);
        return value ? Digest(*value) : 0;
    }

    static void Settle(const std::u16string& path) {
        fs::last_write_time(fs::path(path), fs::file_time_type::clock::now() - std::chrono::minutes(1));
    }

    test::ScratchFolder folder_;
    test::FakeHost host_;
    HostCallbacks callbacks_{};
    HostServices services_{u"tester"};
};

// Recorded from the builds before the packages were read under a budget:
// the ordinary packages give the same compiled models, inside a creation and
// outside one.
TEST_F(PackageBudgetTest, OrdinaryPackagesBuildTheSameModelsAsBefore) {
    struct Case {
        const char* label;
        bool patched;
        std::u16string id;
        std::uint64_t digest;
    };
    const std::string item =
        "<item name=\"patched\" category=\"feature\" type=\"pickone\" default=\"on\">"
        "<pickone name=\"on\"/></item>";
    const std::string patch =
        "<pluginpsd version=\"1.0\"><merge "
        "txpath=\"/psd/model[@id='Sample P10']/item[@name='patched']\">" +
        item + "</merge></pluginpsd>";
    const Case cases[] = {
        {"main model", false, u"Sample P10", 0xe624b63417129341ull},
        {"clone", false, u"Sample P10N", 0xc05626d0bd8bc293ull},
        {"extension model", false, u"Sample X30", 0xc25abf645255ef67ull},
        {"patched", true, u"Sample P10", 0x4c620037e050ce19ull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        PsdPackageBuilder main = test::MainPackage();
        if (c.patched) main.AddText(u"plugin/b/ordinary.psd", patch);
        ASSERT_TRUE(main.WriteTo(fs::path(MainPath())));
        ASSERT_TRUE(test::ExtensionPackage().WriteTo(fs::path(ExtensionPath())));
        EXPECT_EQ(CompiledDigest(c.id), c.digest);
        CreationBudget budget;
        CreationBudgetScope scope(budget);
        EXPECT_EQ(CompiledDigest(c.id), c.digest);
    }
}

// A package of more members than the ceiling is unreadable: as the
// extension package, the store has the main package's models; as the main
// package, no store opens.
TEST_F(PackageBudgetTest, APackageOverTheMemberCeilingIsUnreadable) {
    ASSERT_TRUE(test::MainPackage().WriteTo(fs::path(MainPath())));
    PsdPackageBuilder many = test::ExtensionPackage();
    ASSERT_TRUE(many.WriteTo(fs::path(ExtensionPath())));
    {
        zipFile zip = zipOpen64(fs::path(ExtensionPath()).c_str(), APPEND_STATUS_ADDINZIP);
        ASSERT_NE(zip, nullptr);
        for (std::uint64_t i = many.Members().size(); i <= ZipArchiveReader::kMaxEntries; ++i) {
            zip_fileinfo info{};
            std::string name = "e";
            name += std::to_string(i);
            ASSERT_EQ(zipOpenNewFileInZip(zip, name.c_str(), &info, nullptr, 0, nullptr, 0,
                                          nullptr, 0, 0),
                      ZIP_OK);
            ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
        }
        ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
    }
    auto store = Open();
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->FindModel(u"Sample X30"), nullptr);
    const ModelListRow* p20 = store->FindModel(u"Sample P20");
    ASSERT_NE(p20, nullptr);
    EXPECT_EQ(p20->package, PsdPackage::Main);
    store.reset();

    fs::rename(fs::path(ExtensionPath()), fs::path(MainPath()));
    EXPECT_EQ(Open(false), nullptr);
}

// A plug-in patch whose recorded size is over the XML ceiling is refused
// before it is inflated; one at the ceiling is inflated (and then refused by
// the parser). The model is built from the rest either way.
TEST_F(PackageBudgetTest, AMemberOverTheXmlCeilingIsNotInflated) {
    std::size_t inflatedWithout = 0;
    for (std::size_t size : {std::size_t{0}, kMaxXmlInputBytes, kMaxXmlInputBytes + 1}) {
        SCOPED_TRACE(size);
        PsdPackageBuilder main = test::MainPackage();
        if (size > 0) main.Add(u"plugin/a/blanks.psd", Bytes(size, ' '));
        ASSERT_TRUE(main.WriteTo(fs::path(MainPath())));
        host_.RemoveValue(kCacheName);
        CreationBudget budget;
        CreationBudgetScope scope(budget);
        auto store = Open(false);
        ASSERT_NE(store, nullptr);
        EXPECT_NE(BuildModel(*store, u"Sample P10"), nullptr);
        const std::size_t inflated =
            CreationBudget::DefaultAllowance().inflated - budget.Left(Kind::Inflated);
        if (size == 0) inflatedWithout = inflated;
        EXPECT_EQ(inflated, inflatedWithout + (size == kMaxXmlInputBytes ? size : 0));
    }
}

// The scan keeps a list's rows and no more: once it has them it reads no
// further member.
TEST_F(PackageBudgetTest, TheScanStopsOnceItHasTheRowsAListKeeps) {
    ASSERT_TRUE(test::MainPackage().WriteTo(fs::path(MainPath())));
    PsdPackageBuilder extension;
    constexpr int kPerMember = 1000;
    std::size_t firstFive = 0;
    for (int member = 0; member < 6; ++member) {
        const std::string text = ModelsDocument(member * kPerMember, kPerMember);
        extension.AddText(DigitMember(u'c', member), text);
        if (member < 5) firstFive += text.size();
    }
    ASSERT_TRUE(extension.WriteTo(fs::path(ExtensionPath())));
    auto store = Open(false);
    ASSERT_NE(store, nullptr);
    auto package = ZipArchiveReader::Create(ExtensionPath());
    ASSERT_NE(package, nullptr);

    CreationBudget budget;
    CreationBudgetScope scope(budget);
    const std::vector<ModelListEntry> rows = store->ScanPackage(*package);
    ASSERT_EQ(rows.size(), kMaxModelListRows);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        std::string id = "m";
        id += std::to_string(i);
        ASSERT_EQ(rows[i].modelId, Wide(id));
    }
    EXPECT_EQ(rows.back().psdMember, u"c4.psd");
    // The first five members: the main package's extension capabilities,
    // which enter every row, were read when the store opened, and are kept.
    EXPECT_EQ(CreationBudget::DefaultAllowance().inflated - budget.Left(Kind::Inflated),
              firstFive);
}

// Members that are no model document and spend far beyond their share (a
// document that inflates 1,000 times and passes the text ceiling, so that
// it does not load) leave no model of their package beside them, before or
// after the model document: the package is answered as refused once the
// scan meets its allowance, after a fixed number of them whatever the
// package holds beyond. Members that do not load within their share do not
// count: the model is found beside them.
TEST_F(PackageBudgetTest, MembersThatAreNoModelDocumentCannotSpendWhatTheModelNeeds) {
    ASSERT_TRUE(test::MainPackage().WriteTo(fs::path(MainPath())));
    // What the main package's scan leaves spent of the scans' own part.
    std::size_t mainSpent = 0;
    {
        ClearPackageRowsForTesting();
        CreationBudget alone;
        CreationBudgetScope scope(alone);
        ASSERT_NE(Open(false), nullptr);
        mainSpent = CreationBudget::ExtensionScanAllowance(CreationBudget::DefaultAllowance())
                        .inflated -
                    alone.ExtensionScan().Left(Kind::Inflated);
    }
    std::string bomb = "<psd version='1.0'><model id='bomb'>";
    while (bomb.size() <= kMaxXmlTextBytes) bomb += "<x/>";
    bomb += "</model></psd>";
    const std::string small = "<psd version='1.0'><model";  // does not load
    const struct {
        const char* label;
        char16_t prefix;  // 'a' before the model document, 'z' after it
        const std::string& member;
        int count;
        bool refused;
    } cases[] = {
        {"bombs before", u'a', bomb, 24, true},
        {"bombs after", u'z', bomb, 24, true},
        {"twice as many bombs", u'z', bomb, 48, true},
        {"broken members within their share", u'a', small, 24, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        PsdPackageBuilder extension = test::ExtensionPackage();
        for (int i = 0; i < c.count; ++i) {
            std::u16string name(1, c.prefix);
            name += static_cast<char16_t>(u'0' + i / 10);
            name += static_cast<char16_t>(u'0' + i % 10);
            extension.AddText(name + u".psd", c.member);
        }
        ASSERT_TRUE(extension.WriteTo(fs::path(ExtensionPath())));
        ClearPackageRowsForTesting();
        CreationBudget budget;
        CreationBudgetScope scope(budget);
        std::unique_ptr<PsdStore> store;
        const std::map<std::u16string, std::size_t> reads =
            test::MemberReadsOf([&] { store = Open(); });
        ASSERT_NE(store, nullptr);
        EXPECT_NE(store->FindModel(u"Sample P10"), nullptr);
        EXPECT_EQ(store->FindModel(u"Sample X30") == nullptr, c.refused);
        EXPECT_EQ(budget.Refusals() != 0, c.refused);
        // The creation's own budget is left whole.
        EXPECT_EQ(budget.Left(Kind::Inflated), CreationBudget::DefaultAllowance().inflated);
        if (!c.refused) continue;
        std::size_t read = 0;
        for (const auto& [name, count] : reads)
            if (name.ends_with(u".psd") && name.front() == c.prefix) read += count;
        // Decided within the scan's allowance: the members read inflated no
        // more than its own part and the most that the extension's parsed
        // members can earn (the last read was refused before inflating),
        // and more than what the main package's scan left of its own part:
        // the bombs, which are never parsed, earn nothing, and the main
        // package's share is not left to the extension.
        ASSERT_GT(read, 1u);
        EXPECT_LT(read, static_cast<std::size_t>(c.count));
        const std::size_t own =
            CreationBudget::ExtensionScanAllowance(CreationBudget::DefaultAllowance()).inflated;
        EXPECT_LE((read - 1) * bomb.size(), own + ShareOf(ExtensionPath()).inflated);
        EXPECT_GT(read * bomb.size(), own - mainSpent);
    }
}

// An extension package that would take more than the creation's budget is
// scanned up to it: the store still opens, with the main package's models and
// the extension rows read before the budget ran out. Those rows are not kept
// for later creations, which scan the package again.
TEST_F(PackageBudgetTest, TheScanStopsAtTheBudgetAndItsRowsAreNotKept) {
    ASSERT_TRUE(test::MainPackage().WriteTo(fs::path(MainPath())));
    PsdPackageBuilder extension;
    std::vector<std::size_t> sizes;
    for (int member = 0; member < 4; ++member) {
        // Members that inflate far beyond their share of the allowance.
        const std::string text = ModelsDocument(member * 10, 10) + "<!--" +
                                 std::string(std::size_t{512} * 1024, 'x') + "-->";
        extension.AddText(DigitMember(u'c', member), text);
        sizes.push_back(text.size());
    }
    ASSERT_TRUE(extension.WriteTo(fs::path(ExtensionPath())));
    Settle(MainPath());
    Settle(ExtensionPath());

    // What the scans of both packages inflate beyond the packages' shares
    // (from an allowance that the shares do not make overflow).
    constexpr std::size_t kHuge = std::numeric_limits<std::size_t>::max() / 4;
    CreationBudget::Allowance unlimited =
        CreationBudget::ExtensionScanAllowance(CreationBudget::DefaultAllowance());
    unlimited.inflated = kHuge;
    CreationBudget measure(CreationBudget::DefaultAllowance(), unlimited);
    {
        ClearPackageRowsForTesting();
        CreationBudgetScope scope(measure);
        ASSERT_NE(Open(), nullptr);
    }
    const std::size_t beyond = kHuge - measure.ExtensionScan().Left(Kind::Inflated);
    ASSERT_GT(beyond, sizes[3] + sizes[2] / 2);

    ClearPackageRowsForTesting();
    {
        // Room for two members and half of the third in the scans, which
        // have an allowance of their own and the packages' shares.
        CreationBudget::Allowance scan =
            CreationBudget::ExtensionScanAllowance(CreationBudget::DefaultAllowance());
        scan.inflated = beyond - sizes[3] - sizes[2] / 2;
        CreationBudget budget(CreationBudget::DefaultAllowance(), scan);
        CreationBudgetScope scope(budget);
        auto store = Open();
        ASSERT_NE(store, nullptr);
        EXPECT_NE(store->FindModel(u"Sample P10"), nullptr);
        EXPECT_NE(store->FindModel(u"m19"), nullptr);
        EXPECT_EQ(store->FindModel(u"m20"), nullptr);
        EXPECT_EQ(store->FindModel(u"m30"), nullptr);
        EXPECT_EQ(budget.Refusals(), 1u);  // the third member; the fourth was not tried
    }
    // The next creation has the whole list.
    auto store = Open();
    ASSERT_NE(store, nullptr);
    EXPECT_NE(store->FindModel(u"m39"), nullptr);
    // And keeps it, as it was not cut short.
    const PackageListKey key{ExtensionPath(), *platform::GetFileIdentity(ExtensionPath()),
                             MainPath(), *platform::GetFileIdentity(MainPath())};
    const std::shared_ptr<const PackageRows> kept = FindPackageRows(key);
    ASSERT_NE(kept, nullptr);
    ASSERT_TRUE(kept->has_value());
    EXPECT_EQ((*kept)->size(), 40u);
}

// An extension package whose members would spend far more than the whole
// budget is scanned from its own allowance: the main package's model is
// still built, the same as without the extension's members, from a creation
// that allows exactly what that model takes.
TEST_F(PackageBudgetTest, AnExtensionThatWouldSpendTheBudgetLeavesTheMainModelTheWholeBudget) {
    ASSERT_TRUE(test::MainPackage().WriteTo(fs::path(MainPath())));
    ASSERT_TRUE(test::ExtensionPackage().WriteTo(fs::path(ExtensionPath())));
    const std::uint64_t ordinary = CompiledDigest(u"Sample P10");
    ASSERT_NE(ordinary, 0u);

    // The nodes of the ordinary creation, the extension's scan apart.
    CreationBudget::Allowance unlimited = CreationBudget::DefaultAllowance();
    unlimited.nodes = std::numeric_limits<std::size_t>::max();
    CreationBudget measure(unlimited);
    {
        CreationBudgetScope scope(measure);
        ClearPackageRowsForTesting();
        EXPECT_EQ(CompiledDigest(u"Sample P10"), ordinary);
    }
    const std::size_t used = unlimited.nodes - measure.Left(Kind::Nodes);

    // Members that cost far more nodes than the whole allowance and the
    // packages' share of the scans' allowance.
    PsdPackageBuilder extension;
    const std::size_t denseNodes = 4 * used + 800000;
    std::string dense = "<psd version=\"1.0\"><model id=\"d\"/>";
    for (std::size_t i = 0; i < denseNodes; ++i) dense += "<x/>";
    dense += "</psd>";
    for (int member = 0; member < 2; ++member) extension.AddText(DigitMember(u'd', member), dense);
    ASSERT_TRUE(extension.WriteTo(fs::path(ExtensionPath())));
    ClearPackageRowsForTesting();

    CreationBudget::Allowance allowance = CreationBudget::DefaultAllowance();
    allowance.nodes = used;
    ASSERT_GT(denseNodes, CreationBudget::ExtensionScanAllowance(allowance).nodes +
                              ShareOf(MainPath()).nodes + ShareOf(ExtensionPath()).nodes);
    CreationBudget budget(allowance);
    CreationBudgetScope scope(budget);
    EXPECT_EQ(CompiledDigest(u"Sample P10"), ordinary);
    EXPECT_GT(budget.Refusals(), 0u);
    EXPECT_EQ(budget.Left(Kind::Nodes), 0u);
}

// The scans at the edge of their allowance, in each kind they spend, with
// extension members that cost far more than they earn: exactly what they
// take beyond what they earn, and what the last member read earns only once
// it is parsed, gives every row and keeps them; one unit less loses the
// rows of the last member read and keeps none. Either way
// the creation's own budget is left as without the extension.
TEST_F(PackageBudgetTest, TheExtensionScanAllowanceAtItsBoundary) {
    ASSERT_TRUE(test::MainPackage().WriteTo(fs::path(MainPath())));
    PsdPackageBuilder extension;
    for (int member = 0; member < 3; ++member)
        extension.AddText(DigitMember(u'c', member),
                          PaddedModelsDocument(member * 10, 10, 120000));
    const std::size_t lastText = PaddedModelsDocument(20, 10, 120000).size();
    ASSERT_TRUE(extension.WriteTo(fs::path(ExtensionPath())));
    Settle(MainPath());
    Settle(ExtensionPath());

    // A store opened from `budget`, with no rows kept before.
    const auto openWithin = [this](CreationBudget& budget, bool withExtension) {
        ClearPackageRowsForTesting();
        CreationBudgetScope scope(budget);
        auto store = Open(withExtension);
        EXPECT_NE(store, nullptr);
        return store;
    };
    // An allowance that the packages' shares do not make overflow.
    constexpr std::size_t kHuge = std::numeric_limits<std::size_t>::max() / 4;
    const CreationBudget::Allowance whole = CreationBudget::DefaultAllowance();
    CreationBudget::Allowance unlimited = whole;
    unlimited.text = unlimited.nodes = unlimited.inflated = kHuge;
    CreationBudget measure(whole, unlimited);
    openWithin(measure, true);
    ASSERT_EQ(measure.Refusals(), 0u);
    CreationBudget alone(whole);
    openWithin(alone, false);

    const PackageListKey key{ExtensionPath(), *platform::GetFileIdentity(ExtensionPath()),
                             MainPath(), *platform::GetFileIdentity(MainPath())};
    // What the last member read earns: it is granted once that member is
    // parsed, so the scan must pay for its parse before.
    CreationBudget::Allowance lastEarned;
    {
        const auto reader = ZipArchiveReader::Create(ExtensionPath());
        ASSERT_NE(reader, nullptr);
        lastEarned = CreationBudget::PackageShare(std::min<std::uint64_t>(
            lastText / kParsedBytesPerStoredByte, reader->StoredSize(u"c2.psd")));
    }
    for (const Kind kind : {Kind::Text, Kind::Nodes, Kind::Inflated}) {
        // What the scans take beyond what the members earn: the extension's
        // members cost far more than they earn. Each member earns once it is
        // parsed, so the scan needs that and what the last one earns.
        ASSERT_LT(measure.ExtensionScan().Left(kind), kHuge);
        const std::size_t taken = kHuge - measure.ExtensionScan().Left(kind) +
                                  (kind == Kind::Text    ? lastEarned.text
                                   : kind == Kind::Nodes ? lastEarned.nodes
                                                         : lastEarned.inflated);
        for (const std::size_t scanAllowance : {taken, taken - 1}) {
            SCOPED_TRACE(testing::Message() << "kind " << static_cast<int>(kind) << ", allowance "
                                            << scanAllowance << " of " << taken);
            const bool enough = scanAllowance == taken;
            CreationBudget::Allowance scan = unlimited;
            (kind == Kind::Text ? scan.text : kind == Kind::Nodes ? scan.nodes : scan.inflated) =
                scanAllowance;
            CreationBudget budget(whole, scan);
            auto store = openWithin(budget, true);
            ASSERT_NE(store, nullptr);
            EXPECT_NE(store->FindModel(u"m19"), nullptr);
            EXPECT_EQ(store->FindModel(u"m29") != nullptr, enough);
            EXPECT_EQ(budget.Refusals() == 0, enough);
            EXPECT_EQ(FindPackageRows(key) != nullptr, enough);
            for (const Kind paid : {Kind::Text, Kind::Nodes, Kind::Inflated})
                EXPECT_EQ(budget.Left(paid), alone.Left(paid));
        }
    }
}

// The scan of a package is work on the whole package, paid apart from the
// creation's budget from an allowance that grows with the package: a main
// package of many real-size models without a model list is scanned whole,
// and the model the creation builds from it has the creation's budget
// whole, as it would beside a listed package.
TEST_F(PackageBudgetTest, AnUnlistedPackageOfManyRealModelsIsScannedWhole) {
    constexpr int kModels = 24;
    ASSERT_TRUE(bench::RealSizePackage(kModels, false).WriteTo(fs::path(MainPath())));
    ClearPackageRowsForTesting();
    CreationBudget budget;
    CreationBudgetScope scope(budget);
    auto store = Open(false);
    ASSERT_NE(store, nullptr);
    for (int m = 0; m < kModels; ++m) {
        SCOPED_TRACE(m);
        const ModelListRow* row = store->FindModel(bench::RealSizeModelId(m));
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->entry.psdMember, bench::RealSizeModelMember(m));
    }
    EXPECT_NE(store->FindModel(kInnerDataMember), nullptr);
    EXPECT_EQ(budget.Refusals(), 0u);
    // The scan spent none of the creation's own allowance.
    const CreationBudget::Allowance whole = CreationBudget::DefaultAllowance();
    EXPECT_EQ(budget.Left(Kind::Text), whole.text);
    EXPECT_EQ(budget.Left(Kind::Nodes), whole.nodes);
    EXPECT_EQ(budget.Left(Kind::Inflated), whole.inflated);
    const std::unique_ptr<CapsModel> model = BuildModel(*store, bench::RealSizeModelId(kModels - 1));
    ASSERT_NE(model, nullptr);
    EXPECT_NE(model->FindItem(u"item249"), nullptr);
    EXPECT_EQ(budget.Refusals(), 0u);
}

// The scans' own allowance is half of each kind of the creation's, beyond
// each package's share: an extension member of empty elements that costs
// less is scanned, one that costs more than that but less than the whole
// allowance is refused, and the store opens with the main package's models.
TEST_F(PackageBudgetTest, TheScansHaveHalfTheCreationsAllowanceBeyondThePackagesShares) {
    ASSERT_TRUE(test::MainPackage().WriteTo(fs::path(MainPath())));
    const CreationBudget::Allowance whole = CreationBudget::DefaultAllowance();
    const CreationBudget::Allowance scan = CreationBudget::ExtensionScanAllowance(whole);
    struct Case {
        const char* what;
        std::size_t elements;
        bool scanned;
    };
    const Case cases[] = {
        {"a fifth of the creation's nodes", whole.nodes / 5, true},
        {"nine tenths of the creation's nodes", whole.nodes / 10 * 9, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PsdPackageBuilder extension;
        extension.AddText(u"d.psd", PaddedModelsDocument(0, 1, c.elements));
        ASSERT_TRUE(extension.WriteTo(fs::path(ExtensionPath())));
        // The case lies on its side of the half and the extension's share
        // (the main package's share is its own scan's).
        ASSERT_EQ(c.elements < scan.nodes + ShareOf(ExtensionPath()).nodes, c.scanned);
        ASSERT_LT(c.elements, whole.nodes);
        ClearPackageRowsForTesting();
        CreationBudget budget;
        CreationBudgetScope scope(budget);
        auto store = Open();
        ASSERT_NE(store, nullptr);
        EXPECT_NE(store->FindModel(u"Sample P10"), nullptr);
        EXPECT_EQ(store->FindModel(u"m0") != nullptr, c.scanned);
        EXPECT_EQ(budget.Refusals() == 0, c.scanned);
        EXPECT_EQ(budget.Left(Kind::Nodes), whole.nodes);
    }
}

// What a package's share leaves once its list is read is taken back before
// the next package is read: a large main package, whose list costs its scan
// little, leaves nothing to the extension's scan. An extension member that
// costs more than the scans' own allowance and its own package's share is
// refused, though the main package's share would pay for it.
TEST_F(PackageBudgetTest, AMainPackagesShareIsNotLeftToTheExtensionScan) {
    constexpr int kModels = 16;
    ASSERT_TRUE(bench::RealSizePackage(kModels, true).WriteTo(fs::path(MainPath())));
    const CreationBudget::Allowance whole = CreationBudget::DefaultAllowance();
    const CreationBudget::Allowance scan = CreationBudget::ExtensionScanAllowance(whole);
    const std::size_t elements = whole.nodes / 10 * 9;
    PsdPackageBuilder extension;
    extension.AddText(u"d.psd", PaddedModelsDocument(0, 1, elements));
    ASSERT_TRUE(extension.WriteTo(fs::path(ExtensionPath())));
    const std::size_t ownShare = scan.nodes + ShareOf(ExtensionPath()).nodes;
    ASSERT_GT(elements, ownShare);
    ASSERT_LT(elements, ownShare + ShareOf(MainPath()).nodes / 2);

    ClearPackageRowsForTesting();
    CreationBudget budget;
    CreationBudgetScope scope(budget);
    auto store = Open();
    ASSERT_NE(store, nullptr);
    EXPECT_NE(store->FindModel(bench::RealSizeModelId(kModels - 1)), nullptr);
    EXPECT_EQ(store->FindModel(u"m0"), nullptr);
    EXPECT_GT(budget.Refusals(), 0u);
    // Nothing of either package's share is left once both lists are read.
    EXPECT_LE(budget.ExtensionScan().Left(Kind::Text), scan.text);
    EXPECT_LE(budget.ExtensionScan().Left(Kind::Nodes), scan.nodes);
    EXPECT_LE(budget.ExtensionScan().Left(Kind::Inflated), scan.inflated);
}

// A member earns its share once it is parsed, for the text the parser read
// of it: a document read whole earns an eighth of a stored byte's share for
// each byte, never more than its own stored bytes; one that fails at its
// first byte, however large, earns nothing, and so does a parse outside a
// piece of work that earns. A member parsed again earns nothing more.
TEST_F(PackageBudgetTest, AMemberEarnsForTheTextParsedOfIt) {
    const std::string valid = PaddedModelsDocument(0, 3, 2000);  // deflates far
    std::mt19937 random(5);
    std::string letters = "<psd version='1.0'><model id='l'/><!--";
    for (int i = 0; i < 60000; ++i) letters += static_cast<char>('a' + random() % 26);
    letters += "--></psd>";
    const std::string broken = "x" + valid;  // fails at its first byte
    PsdPackageBuilder package;
    package.AddText(u"valid.psd", valid).AddText(u"letters.psd", letters).AddText(u"broken.psd",
                                                                                  broken);
    ASSERT_TRUE(package.WriteTo(fs::path(MainPath())));
    const auto reader = ZipArchiveReader::Create(MainPath());
    ASSERT_NE(reader, nullptr);
    const struct {
        const char16_t* member;
        std::uint64_t earned;
        bool loads;
    } cases[] = {
        // The stored bytes bound a document of one repeated element.
        {u"valid.psd", reader->StoredSize(u"valid.psd"), true},
        // Random letters hold fewer than eight parsed bytes a stored byte.
        {u"letters.psd", letters.size() / kParsedBytesPerStoredByte, true},
        {u"broken.psd", 0, false},
    };
    ASSERT_LT(cases[0].earned, valid.size() / kParsedBytesPerStoredByte);
    ASSERT_LT(cases[1].earned, reader->StoredSize(u"letters.psd"));
    for (const auto& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.member));
        Bytes bytes;
        ASSERT_TRUE(reader->ReadEntry(c.member, bytes));
        CreationBudget budget;
        const CreationBudgetScope scope(budget);
        {
            // Outside a share, nothing is earned.
            ParsedMemberShare::Parse parse(*reader, c.member);
            EXPECT_EQ(PsdDocument::CreateReadOnly(bytes) != nullptr, c.loads);
            EXPECT_EQ(parse.Finish(), 0u);
        }
        const ParsedMemberShare share(budget);
        for (int time = 0; time < 2; ++time) {
            const CreationBudget::Allowance before = budget.LeftAllowance();
            ParsedMemberShare::Parse parse(*reader, c.member);
            EXPECT_EQ(PsdDocument::CreateReadOnly(bytes) != nullptr, c.loads);
            EXPECT_EQ(parse.Finish(), c.earned);
            // The first parse is granted its share beyond what it spent.
            const std::size_t spent = bytes.size();  // its text, charged before the parse
            EXPECT_EQ(budget.LeftAllowance().text + spent,
                      before.text +
                          (time == 0 ? CreationBudget::PackageShare(c.earned).text : 0));
        }
        EXPECT_EQ(share.Granted(), c.earned);
    }
}

// A check member is read up to its first key: what follows it is not read,
// so neither its size nor its form matters.
TEST_F(PackageBudgetTest, CheckMembersAreReadUpToTheirFirstKey) {
    struct Case {
        const char* label;
        std::string check;
        bool modified;
    };
    const std::string key = "<key value=\"1A2B\"/>";
    const Case cases[] = {
        {"first key", "<psdhash version=\"1.0\">" + key + "<key value=\"0\"/></psdhash>", false},
        {"other elements first",
         "<psdhash version=\"1.0\"><other/><sub><key value=\"5\"/></sub>" + key + "</psdhash>",
         false},
        {"malformed after the key", "<psdhash version=\"1.0\">" + key + "<a></b>", false},
        {"malformed before the key", "<psdhash version=\"1.0\"><a></b>" + key, true},
        {"key without value", "<psdhash version=\"1.0\"><key/>" + key + "</psdhash>", true},
        {"other version", "<psdhash version=\"1.1\">" + key + "</psdhash>", true},
        {"no key", "<psdhash version=\"1.0\"><sub>" + key + "</sub></psdhash>", true},
        {"other root", "<hash version=\"1.0\">" + key + "</hash>", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        PsdPackageBuilder package;
        package.AddText(u"model.chk", c.check);
        package.AddText(u"extcapsdata.chk", "<psdhash version=\"1.0\"><key value=\"10\"/></psdhash>");
        ASSERT_TRUE(package.WriteTo(fs::path(MainPath())));
        auto reader = ZipArchiveReader::Create(MainPath());
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(IsPsdModified(u"model.psd", 0x1A3B, reader.get()), c.modified);
    }
}

}  // namespace
}  // namespace capsdb
