#include "capsdb/psd/psd_assembly.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "capsdb/common/creation_budget.h"
#include "capsdb/host/host_services.h"
#include "capsdb/host/host_storage.h"
#include "capsdb/common/text_conversions.h"
#include "capsdb/zip/zip_archive_reader.h"
#include "capsdb/model/caps_model.h"
#include "capsdb/model/pick_one_item.h"
#include "capsdb/psd/psd_document.h"
#include "capsdb/psd/psd_store.h"
#include "capsdb/common/number_text.h"
#include "tests/support/psd_package_builder.h"
#include "tests/support/xml_read_dump.h"

namespace capsdb {
namespace {

using test::PsdPackageBuilder;

std::string U8(std::u16string_view text) { return WideToUtf8(text); }

// A patch document merging `items` (item elements) at their own paths
// under the model "Sample P10".
std::string PluginPatch(std::string_view itemName, std::string_view item) {
    return "<pluginpsd version=\"1.0\"><merge txpath=\"/psd/model[@id='Sample P10']/item[@name='" +
           std::string(itemName) + "']\">" + std::string(item) + "</merge></pluginpsd>";
}

std::string OneEntryItem(std::string_view name, std::string_view entry) {
    return "<item name=\"" + std::string(name) +
           "\" category=\"feature\" type=\"pickone\" default=\"" + std::string(entry) +
           "\"><pickone name=\"" + std::string(entry) + "\"/></item>";
}

class PsdAssemblyTest : public ::testing::Test {
protected:
    // Writes the packages and builds `name` from them; the identity and
    // checksum land in the fixture.
    std::unique_ptr<CapsModel> Parse(
        const PsdPackageBuilder& main, std::u16string_view name,
        const std::optional<PsdPackageBuilder>& extension = std::nullopt) {
        // The writer makes new files only: every call has its own.
        const std::string number = std::to_string(++packages_);
        store_.reset();
        EXPECT_TRUE(main.WriteTo(folder_.Path() / ("capsdb" + number + ".psz")));
        if (extension) {
            EXPECT_TRUE(extension->WriteTo(folder_.Path() / ("extbin" + number + ".psz")));
        }
        store_ =
            PsdStore::Create(&services_, HostStorage(), folder_.File("capsdb" + number + ".psz"),
                             extension ? folder_.File("extbin" + number + ".psz") : u"");
        EXPECT_NE(store_, nullptr);
        if (!store_) return nullptr;
        identity_ = {};
        checksum_ = 0;
        return store_->ParseModel(name, identity_, checksum_);
    }

    static std::vector<std::string> EntryNames(CapsModel& model, std::u16string_view item) {
        std::vector<std::string> names;
        auto* pickOne = dynamic_cast<PickOneItem*>(model.FindItem(item));
        if (pickOne == nullptr) return {"<none>"};
        for (PickOneEntry* entry : pickOne->GetEntries()) names.push_back(U8(entry->GetName()));
        return names;
    }

    test::ScratchFolder folder_;
    HostServices services_{u"tester"};
    std::unique_ptr<PsdStore> store_;
    ModelIdentity identity_;
    std::int32_t checksum_ = 0;
    int packages_ = 0;
};

TEST_F(PsdAssemblyTest, CloneIdsResolveToTheirModelAndMissReplaceRules) {
    const PsdPackageBuilder main = test::MainPackage();
    // The replace rule of extcapsdata.psd drops "shortedge" from "duplex"
    // only for a model requested by its own id.
    const struct {
        std::u16string requested;
        std::vector<std::string> duplex;
    } cases[] = {
        {u"Sample P10", {"off", "longedge"}},
        {u"Sample P10N", {"off", "longedge", "shortedge"}},
        {u"Sample P10DN", {"off", "longedge", "shortedge"}},
        // A model without the item gets it appended.
        {u"Sample P20", {"off", "longedge"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(U8(c.requested));
        auto model = Parse(main, c.requested);
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(EntryNames(*model, u"duplex"), c.duplex);
        const ModelListRow* row = store_->FindModel(c.requested);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(checksum_, row->entry.checksum);
        EXPECT_FALSE(model->IsModified());
    }

    auto clone = Parse(main, u"Sample P10DN");
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(identity_, (ModelIdentity{u"Sample P10", {u"Sample P10N", u"Sample P10DN"}}));
    // Items of the resolved model element, completed by the inner data.
    EXPECT_EQ(EntryNames(*clone, u"inputtray"),
              (std::vector<std::string>{"auto", "tray1", "manual"}));
    EXPECT_EQ(clone->FindItem(u"inputtray")->GetPriority(), 20);
    EXPECT_NE(clone->FindItem(u"tonersave"), nullptr);
}

TEST_F(PsdAssemblyTest, DocumentsThatFailTheirChecksGiveNoModel) {
    const std::string badVersion = R"(<psd version="1.3"><model id="Sample P10"/></psd>)";
    const struct {
        const char* label;
        PsdPackageBuilder package;
        std::u16string requested;
        bool built;
    } cases[] = {
        {"standard", test::MainPackage(), u"Sample P10", true},
        {"unknown name", test::MainPackage(), u"Sample P99", false},
        // Listed in a model list, so the store finds the member it cannot use.
        {"model version 1.3",
         test::WithModelList(test::MainPackage().AddText(test::kMainModelsMember, badVersion),
                             test::ExpectedMainRows(test::MainPackage())),
         u"Sample P10", false},
        {"model list naming a missing member",
         test::WithModelList(test::MainPackage().Remove(test::kMainModelsMember),
                             test::ExpectedMainRows(test::MainPackage())),
         u"Sample P10", false},
        {"inner data of any version",
         test::MainPackage().AddText(u"innerdata.psd",
                                     R"(<innerpsd version="7"><item name="x"/></innerpsd>)"),
         u"Sample P10", true},
        {"inner data without version", test::MainPackage().AddText(u"innerdata.psd", "<innerpsd/>"),
         u"Sample P10", true},
        {"missing inner data", test::WithoutInnerData(test::MainPackage()), u"Sample P10", false},
        {"inner data that is a model document",
         test::MainPackage().AddText(u"innerdata.psd",
                                     R"(<psd version="1.0"><model id="x"/></psd>)"),
         u"Sample P10", true},
        {"inner data that is no PSD", test::MainPackage().AddText(u"innerdata.psd", "<other/>"),
         u"Sample P10", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(Parse(c.package, c.requested) != nullptr, c.built);
    }
}

TEST_F(PsdAssemblyTest, PluginPatchesMergeIntoTheDocumentsTheirNamesSelect) {
    PsdPackageBuilder main = test::MainPackage();
    main.AddText(u"plugin/a/x.psd", PluginPatch("merged", OneEntryItem("merged", "m")))
        .AddText(u"plugin/a/x.psd.bak", PluginPatch("backup", OneEntryItem("backup", "b")))
        .AddText(u"plugin/a/b/x.psd", PluginPatch("deep", OneEntryItem("deep", "d")))
        .AddText(u"plugin/x.psd", PluginPatch("shallow", OneEntryItem("shallow", "s")))
        .AddText(u"plugin/a/x.xml", PluginPatch("notpsd", OneEntryItem("notpsd", "n")))
        .AddText(u"other/a/x.psd", PluginPatch("other", OneEntryItem("other", "o")))
        .AddText(u"plugin/c/broken.psd", "<pluginpsd version=\"1.0\"><merge")
        .AddText(u"plugin/c/old.psd",
                 "<pluginpsd version=\"0.9\"><merge txpath=\"/psd/model[@id='Sample "
                 "P10']/item[@name='old']\">" +
                     OneEntryItem("old", "o") + "</merge></pluginpsd>")
        // Into the inner data: a completing item for "modelfamily" would not
        // show, so the patch adds an inner item of its own.
        .AddText(
            u"plugin/a/plugininnerdata.psd",
            R"(<pluginpsd version="1.0"><merge txpath="/innerpsd/item[@name='innerpatched']">)"
            R"(<item name="innerpatched" inneritem="yes" category="feature" type="pickone" default="i">)"
            R"(<pickone name="i"/></item></merge></pluginpsd>)")
        // A merge whose path and parent path select nothing changes nothing.
        .AddText(u"plugin/d/nowhere.psd",
                 R"(<pluginpsd version="1.0"><merge txpath="/psd/nomodel/item">)" +
                     OneEntryItem("nowhere", "n") + "</merge><merge txpath=\"noslash\">" +
                     OneEntryItem("noslash", "n") + "</merge></pluginpsd>");
    auto model = Parse(main, u"Sample P10");
    ASSERT_NE(model, nullptr);
    const struct {
        const char16_t* item;
        bool present;
    } cases[] = {
        {u"merged", true},   {u"backup", true},   {u"innerpatched", true}, {u"deep", false},
        {u"shallow", false}, {u"notpsd", false},  {u"other", false},       {u"old", false},
        {u"nowhere", false}, {u"noslash", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(U8(c.item));
        EXPECT_EQ(model->FindItem(c.item) != nullptr, c.present);
    }
}

TEST_F(PsdAssemblyTest, PluginPatchesApplyInAscendingMemberOrderAndMergeByName) {
    // plugin/a/1.psd adds the item; plugin/b/0.psd then merges into it: its
    // default stays, its entry joins.
    PsdPackageBuilder main = test::MainPackage();
    main.AddText(u"plugin/b/0.psd", PluginPatch("eco", OneEntryItem("eco", "b0")))
        .AddText(u"plugin/a/1.psd", PluginPatch("eco", OneEntryItem("eco", "a1")));
    auto model = Parse(main, u"Sample P10");
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(EntryNames(*model, u"eco"), (std::vector<std::string>{"a1", "b0"}));
    EXPECT_EQ(model->FindItem(u"eco")->GetCurrentValue(), u"a1");
}

// The patches and replace rules of one build take from one budget of each
// kind: with what they take every one applies (twice that for selections,
// of which a patch has at most half of what is left); with one less the
// last step that needs it is refused whole (with no selection budget,
// every step), and the model builds from the rest. Their elements, each
// copied once, take none of the creation's growth: with none left every
// one still applies.
TEST_F(PsdAssemblyTest, PatchesAndReplaceRulesOfABuildShareItsBudgets) {
    using Kind = CreationBudget::Kind;
    PsdPackageBuilder main = test::MainPackage();
    main.AddText(u"plugin/a/1.psd", PluginPatch("eco", OneEntryItem("eco", "a1")))
        .AddText(u"plugin/b/2.psd", PluginPatch("eco", OneEntryItem("eco", "b2")));
    const auto allowing = [](Kind kind, std::size_t amount) {
        constexpr std::size_t kPlenty = static_cast<std::size_t>(-1);
        CreationBudget::Allowance allowance{kPlenty, kPlenty, kPlenty, kPlenty,
                                            kPlenty, kPlenty, kPlenty};
        switch (kind) {
            case Kind::Selection: allowance.selection = amount; break;
            case Kind::Growth: allowance.growth = amount; break;
            case Kind::GrowthText: allowance.growthText = amount; break;
            default: allowance.merge = amount; break;
        }
        return allowance;
    };
    const std::vector<std::string> allDuplex{"off", "longedge", "shortedge"};
    const std::vector<std::string> replacedDuplex{"off", "longedge"};
    const struct {
        const char* label;
        Kind kind;
        // What a step needs beyond what it takes: a patch's selections have
        // at most half of what the creation has left, so the selections of
        // the build apply with twice what they take.
        std::size_t times;
        // What the last step that needs the kind leaves when it is refused.
        std::vector<std::string> eco;
        const std::vector<std::string>& duplex;
    } cases[] = {
        // With none, every patch and rule is refused.
        {"selection", Kind::Selection, 2, {"<none>"}, allDuplex},
        {"growth", Kind::Growth, 1, {"a1", "b2"}, replacedDuplex},
        {"growth text", Kind::GrowthText, 1, {"a1", "b2"}, replacedDuplex},
        {"merge", Kind::Merge, 1, {"a1"}, replacedDuplex},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::size_t taken = 0;
        {
            const std::size_t plenty = std::size_t{1} << 40;
            CreationBudget budget(allowing(c.kind, plenty));
            const CreationBudgetScope scope(budget);
            ASSERT_NE(Parse(main, u"Sample P10"), nullptr);
            taken = plenty - budget.Left(c.kind);
            if (c.kind == Kind::Growth || c.kind == Kind::GrowthText) {
                EXPECT_EQ(taken, 0u);
                taken = 1;  // the case "one less" has none
            }
            ASSERT_GT(taken, 0u);
        }
        for (const bool within : {true, false}) {
            SCOPED_TRACE(within);
            const std::size_t over = c.kind == Kind::Selection ? 0 : taken - 1;
            CreationBudget budget(allowing(c.kind, within ? c.times * taken : over));
            const CreationBudgetScope scope(budget);
            auto model = Parse(main, u"Sample P10");
            ASSERT_NE(model, nullptr);
            const std::vector<std::string> allEco{"a1", "b2"};
            EXPECT_EQ(EntryNames(*model, u"eco"), within ? allEco : c.eco);
            EXPECT_EQ(EntryNames(*model, u"duplex"), within ? replacedDuplex : c.duplex);
        }
    }
}

// A document that no patch changes is read without a tree; each kind of
// patch alone must still reach its document.
TEST_F(PsdAssemblyTest, EachKindOfPatchAloneReachesItsDocument) {
    const auto unpatched = [] { return test::MainPackage().Remove(u"extcapsdata.psd"); };
    const std::string innerPatch =
        R"(<pluginpsd version="1.0"><merge txpath="/innerpsd/item[@name='innerpatched']">)"
        R"(<item name="innerpatched" inneritem="yes" category="feature" type="pickone" )"
        R"(default="i"><pickone name="i"/></item></merge></pluginpsd>)";
    const struct {
        const char* label;
        PsdPackageBuilder package;
        std::vector<std::string> duplex;
        bool merged;
        bool innerPatched;
    } cases[] = {
        {"none", unpatched(), {"off", "longedge", "shortedge"}, false, false},
        {"replace rules", test::MainPackage(), {"off", "longedge"}, false, false},
        {"model patch",
         unpatched().AddText(u"plugin/a/x.psd", PluginPatch("merged", OneEntryItem("merged", "m"))),
         {"off", "longedge", "shortedge"},
         true,
         false},
        {"inner patch",
         unpatched().AddText(u"plugin/a/plugininnerdata.psd", innerPatch),
         {"off", "longedge", "shortedge"},
         false,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto model = Parse(c.package, u"Sample P10");
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(EntryNames(*model, u"duplex"), c.duplex);
        EXPECT_EQ(model->FindItem(u"merged") != nullptr, c.merged);
        EXPECT_EQ(model->FindItem(u"innerpatched") != nullptr, c.innerPatched);
    }
}

TEST_F(PsdAssemblyTest, ReplaceRulesReachOnlyDirectChildrenOfTheRequestedModel) {
    PsdPackageBuilder main = test::MainPackage();
    main.AddText(u"extcapsdata.psd", R"(<extcapspsd version="1.0">
        <replace txpath="item[@name='copies']"><item name="copies" type="string" default="x"/></replace>
        <replace txpath="/any/path/item[@name='inputtray']">
          <item name="inputtray" category="feature" type="pickone" default="tray1"><pickone name="tray1"/></item>
        </replace>
        <replace txpath="/psd/model/item[@name='newone']">
          <item name="newone" type="string" default="n"/><item name="newtwo" type="string" default="n"/>
        </replace>
    </extcapspsd>)");
    auto model = Parse(main, u"Sample P10");
    ASSERT_NE(model, nullptr);
    // No "/" in the path: ignored.
    EXPECT_EQ(model->FindItem(u"copies")->GetTypeName(), u"range");
    // Only the last step counts, under the requested model.
    EXPECT_EQ(EntryNames(*model, u"inputtray"), std::vector<std::string>{"tray1"});
    // A child that replaces nothing is appended to the model element; the
    // next child of the rule then replaces what the first one added.
    EXPECT_EQ(model->FindItem(u"newone"), nullptr);
    EXPECT_NE(model->FindItem(u"newtwo"), nullptr);
}

// A patch or replace rule whose destination path is refused (its arithmetic
// takes node-sets as numbers, whose text the budget cannot count) is refused
// whole:
// the model builds as without it, never with a second item of a name that
// the refused path would have merged into or replaced.
TEST_F(PsdAssemblyTest, RefusedDestinationPathsRefuseTheirDocumentWhole) {
    const auto unpatched = [] { return test::MainPackage().Remove(u"extcapsdata.psd"); };
    const std::string refusedMerge =
        R"(<pluginpsd version="1.0"><merge txpath="/psd/model[@id='Sample P10']/item[@name='eco']">)" +
        OneEntryItem("eco", "e") +
        R"(</merge><merge txpath="/psd/model[@id='Sample P10']/item[id('duplex')]">)" +
        OneEntryItem("duplex", "merged") + "</merge></pluginpsd>";
    const std::string refusedReplace =
        R"(<extcapspsd version="1.0"><replace txpath="/psd/model/item[@name='copies']">)"
        R"(<item name="copies" type="string" default="x"/></replace>)"
        R"(<replace txpath="/psd/model/item[namespace::*]">)" +
        OneEntryItem("duplex", "replaced") + "</replace></extcapspsd>";
    auto plain = Parse(unpatched(), u"Sample P10");
    ASSERT_NE(plain, nullptr);
    const std::vector<std::string> duplex = EntryNames(*plain, u"duplex");
    const struct {
        const char* label;
        PsdPackageBuilder package;
    } cases[] = {
        {"merge", unpatched().AddText(u"plugin/a/x.psd", refusedMerge)},
        {"replace", unpatched().AddText(u"extcapsdata.psd", refusedReplace)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto model = Parse(c.package, u"Sample P10");
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(model->ItemCount(), plain->ItemCount());
        EXPECT_EQ(EntryNames(*model, u"duplex"), duplex);
        // The other step of the same document is undone with it.
        EXPECT_EQ(model->FindItem(u"eco"), nullptr);
        EXPECT_EQ(model->FindItem(u"copies")->GetTypeName(), u"range");
    }
}

TEST_F(PsdAssemblyTest, ExtensionModelsKeepOnlyTheEntriesTheInnerDataDeclares) {
    const PsdPackageBuilder main = test::MainPackage();
    const PsdPackageBuilder extension = test::ExtensionPackage();
    // "Sample X30" comes from the extension package: its "a3" is not in the
    // main package's inner data. "Sample P10" comes from the main package.
    auto x30 = Parse(main, u"Sample X30S", extension);
    ASSERT_NE(x30, nullptr);
    EXPECT_EQ(identity_, (ModelIdentity{u"Sample X30", {u"Sample X30S"}}));
    EXPECT_EQ(EntryNames(*x30, u"paper_size"), (std::vector<std::string>{"a4", "letter"}));
    // Patches come from the main package: its inner data completes the item.
    EXPECT_EQ(x30->FindItem(u"paper_size")->GetPriority(), 10);

    auto p10 = Parse(main, u"Sample P10", extension);
    ASSERT_NE(p10, nullptr);
    EXPECT_EQ(EntryNames(*p10, u"paper_size"), (std::vector<std::string>{"a4", "letter", "legal"}));
}

TEST_F(PsdAssemblyTest, ModifiedFlagComesFromTheCheckMembers) {
    PsdPackageBuilder main = test::MainPackage();
    main.Remove(test::CheckMemberName(test::kMainModelsMember));
    auto model = Parse(main, u"Sample P10");
    ASSERT_NE(model, nullptr);
    EXPECT_TRUE(model->IsModified());
}

TEST(PsdCheckTest, CheckValuesAreSignedHexadecimal) {
    const struct {
        std::u16string text;
        std::int32_t expected;
    } cases[] = {
        {u"1A2B", 0x1A2B},
        {u"  ff", 255},
        {u"-10", -16},
        {u"+a", 10},
        {u"7FFFFFFF", 0x7FFFFFFF},
        {u"80000000", 0},
        {u"-80000000", INT32_MIN},
        {u"123456789", 0},
        {u"12g4", 0x12},
        {u"0x10", 0},
        {u"xyz", 0},
        {u"", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(U8(c.text));
        EXPECT_EQ(ParseCheckValue(c.text), c.expected);
    }
}

TEST(PsdCheckTest, ModelIsModifiedUnlessItsCheckValuesAddUp) {
    const struct {
        const char* label;
        std::optional<std::string> check;    // "model.chk"
        std::optional<std::string> extCaps;  // "extcapsdata.chk"
        std::int32_t checksum;
        bool modified;
    } cases[] = {
        {"sum matches", test::CheckDocument(0x1A2B), test::CheckDocument(0x10), 0x1A3B, false},
        {"without extcapsdata.chk", test::CheckDocument(0x1A2B), std::nullopt, 0x1A3B, true},
        {"check alone matches", test::CheckDocument(0x1A3B), std::nullopt, 0x1A3B, false},
        {"unusable extcapsdata.chk counts 0", test::CheckDocument(0x1A3B),
         "<psdhash version=\"1.0\"/>", 0x1A3B, false},
        {"sum wraps around", test::CheckDocument(0x7FFFFFFF), test::CheckDocument(0x7FFFFFFF), -2,
         false},
        {"no check member", std::nullopt, test::CheckDocument(0x10), 0x10, true},
        {"check member that is no XML", "1A3B", std::nullopt, 0x1A3B, true},
        {"other hash version", R"(<psdhash version="2.0"><key value="1A3B"/></psdhash>)",
         std::nullopt, 0x1A3B, true},
        {"no key", R"(<psdhash version="1.0"/>)", std::nullopt, 0, true},
        {"key without value", R"(<psdhash version="1.0"><key/></psdhash>)", std::nullopt, 0, true},
        {"value with blanks and lower case",
         R"(<psdhash version="1.0"><key value="  1a3b"/></psdhash>)", std::nullopt, 0x1A3B, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        test::ScratchFolder folder;
        PsdPackageBuilder package;
        package.AddText(u"model.psd", "<psd/>");
        if (c.check) package.AddText(u"model.chk", *c.check);
        if (c.extCaps) package.AddText(u"extcapsdata.chk", *c.extCaps);
        ASSERT_TRUE(package.WriteTo(folder.Path() / "p.psz"));
        auto reader = ZipArchiveReader::Create(folder.File("p.psz"));
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(IsPsdModified(u"model.psd", c.checksum, reader.get()), c.modified);
    }
    EXPECT_TRUE(IsPsdModified(u"model.psd", 0, nullptr));
}

TEST(PsdPatchDocumentTest, RootChecksAcceptOnlyTheirRootsAtVersion1) {
    const struct {
        const char* xml;
        bool patch;
        bool extCaps;
    } cases[] = {
        {R"(<pluginpsd version="1.0"><merge/></pluginpsd>)", true, false},
        {R"(<extensionpsd version="1.0"><merge/></extensionpsd>)", true, false},
        {R"(<extcapspsd version="1.0"><replace/></extcapspsd>)", false, true},
        {R"(<pluginpsd version="1.0"> </pluginpsd>)", true, false},  // a text child counts
        {R"(<pluginpsd version="1.0"/>)", false, false},
        {R"(<pluginpsd version="1.1"><merge/></pluginpsd>)", false, false},
        {R"(<pluginpsd><merge/></pluginpsd>)", false, false},
        {R"(<extcapspsd version="1.00"><replace/></extcapspsd>)", false, false},
        {R"(<PluginPsd version="1.0"><merge/></PluginPsd>)", false, false},
        {"not xml", false, false},
        {"", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xml);
        const auto bytes = test::TextBytes(c.xml);
        EXPECT_EQ(PsdPatchDocument::Create(bytes) != nullptr, c.patch);
        EXPECT_EQ(ExtCapsDocument::Create(bytes) != nullptr, c.extCaps);
    }
    auto patch = PsdPatchDocument::Create(
        test::TextBytes(R"(<extensionpsd version="1.0"><merge/></extensionpsd>)"));
    ASSERT_NE(patch, nullptr);
    EXPECT_EQ(patch->RootName(), u"extensionpsd");
}


// ---- Patch steps ----------------------------------------------------------------

std::unique_ptr<PsdDocument> Target(std::string_view xml) {
    return PsdDocument::Create(test::TextBytes(xml));
}

// The steps as the path operations take them: every source found by the
// path that the step builds, through libxml2.
void MergeByPaths(const PsdPatchDocument& patch, PsdDocument& target) {
    const std::u16string merges = u"/" + patch.RootName() + u"/merge";
    std::u16string n = u"1";
    for (const XmlElement& merge : SelectXmlElements(patch, merges)) {
        const std::u16string destination = merge.GetAttribute(u"txpath").GetValue();
        const std::u16string children = merges + u"[" + n + u"]/*";
        std::u16string m = u"1";
        for (std::size_t i = SelectXmlElements(patch, children).size(); i > 0; --i) {
            const std::u16string source = children + u"[" + m + u"]";
            const std::size_t slash = LastStepSeparator(destination);
            if (!target.Merge(destination, source, *patch.GetXmlDocument(), u"name") &&
                slash != std::u16string::npos) {
                target.Append(destination.substr(0, slash), source, *patch.GetXmlDocument());
            }
            m = IncrementDecimalString(m);
        }
        n = IncrementDecimalString(n);
    }
}

void ReplaceByPaths(const ExtCapsDocument& rules, std::u16string_view model, PsdDocument& target) {
    const std::u16string replaces = u"/extcapspsd/replace";
    const std::u16string modelPath = u"/psd/model[@id= '" + std::u16string(model) + u"']";
    std::u16string n = u"1";
    for (const XmlElement& replace : SelectXmlElements(rules, replaces)) {
        const std::u16string txpath = replace.GetAttribute(u"txpath").GetValue();
        const std::u16string children = replaces + u"[" + n + u"]/*";
        n = IncrementDecimalString(n);
        const std::size_t slash = LastStepSeparator(txpath);
        if (slash == std::u16string::npos) continue;
        const std::u16string destination = modelPath + txpath.substr(slash);
        std::u16string m = u"1";
        for (std::size_t i = SelectXmlElements(rules, children).size(); i > 0; --i) {
            const std::u16string source = children + u"[" + m + u"]";
            if (!target.Replace(destination, source, *rules.GetXmlDocument()))
                target.Append(modelPath, source, *rules.GetXmlDocument());
            m = IncrementDecimalString(m);
        }
    }
}

constexpr std::string_view kStepTarget =
    R"(<psd version="1.0"><model id="m">text<item name="duplex" a="1"><pickone name="off"/></item>)"
    R"(<item name="copies"/></model><model id="n"><item name="duplex"/></model></psd>)";

// Applies `step` and `paths` each to its own copy of the step target: both
// must read the same afterwards, and differ from before unless `unchanged`.
void ExpectStepAsPaths(const std::function<void(PsdDocument&)>& step,
                       const std::function<void(PsdDocument&)>& paths, bool unchanged) {
    auto byStep = Target(kStepTarget);
    auto byPaths = Target(kStepTarget);
    ASSERT_TRUE(byStep && byPaths);
    const std::string before = test::DumpReads(*byStep->GetXmlDocument());
    step(*byStep);
    paths(*byPaths);
    const std::string after = test::DumpReads(*byStep->GetXmlDocument());
    EXPECT_EQ(after, test::DumpReads(*byPaths->GetXmlDocument()));
    EXPECT_EQ(after == before, unchanged);
}

// Ordinary patches and rules: the steps change the document exactly as the
// path operations do, merge by merge and child by child.
TEST(PsdPatchStepsTest, StepsChangeTheDocumentAsThePathOperationsDo) {
    const struct {
        const char* label;
        std::string patch;
    } merges[] = {
        {"a patch that adds an item",
         R"(<pluginpsd version="1.0"><merge txpath="/psd/model[@id='m']/item[@name='eco']">)"
         R"(<item name="eco" default="on"><pickone name="on"/></item></merge></pluginpsd>)"},
        {"several merges and children in order",
         R"(<pluginpsd version="1.0"><merge txpath="/psd/model/item[@name='duplex']">)"
         R"(<item name="duplex" b="2"><pickone name="long"/></item><item c="3"><x/></item></merge>)"
         R"(<merge txpath="/psd/model[@id='n']/item[@name='duplex']"><item d="4"/></merge>)"
         R"(</pluginpsd>)"},
        {"a fallback append, then a merge into what it added",
         R"(<pluginpsd version="1.0"><merge txpath="/psd/model[@id='m']/item[@name='new']">)"
         R"(<item name="new" a="1"/><item name="new" b="2"><v/></item></merge></pluginpsd>)"},
        {"text and unnamed children",
         R"(<pluginpsd version="1.0"><merge txpath="/psd/model[@id='m']">)"
         R"(<model e="5">more<z/><item name="copies" f="6"/></model></merge></pluginpsd>)"},
        {"paths that select nothing, or have no slash",
         R"(<pluginpsd version="1.0"><merge txpath="/psd/none/item"><item/></merge>)"
         R"(<merge txpath="noslash"><item/></merge><merge><item/></merge></pluginpsd>)"},
    };
    for (const auto& c : merges) {
        SCOPED_TRACE(c.label);
        auto patch = PsdPatchDocument::Create(test::TextBytes(c.patch));
        ASSERT_NE(patch, nullptr);
        ExpectStepAsPaths([&](PsdDocument& target) { patch->ApplyMerges(target); },
                          [&](PsdDocument& target) { MergeByPaths(*patch, target); },
                          std::string_view(c.label).starts_with("paths"));
    }

    const struct {
        const char* label;
        std::string rules;
        std::u16string model;
    } replaces[] = {
        {"a replacement of one element",
         R"(<extcapspsd version="1.0"><replace txpath="/x/item[@name='duplex']">)"
         R"(<item name="duplex" g="7"/></replace></extcapspsd>)",
         u"m"},
        {"an append, then a replacement of what it added",
         R"(<extcapspsd version="1.0"><replace txpath="/x/item[@name='new']">)"
         R"(<item name="new"/><item name="second"/></replace>)"
         R"(<replace txpath="noslash"><item name="duplex"/></replace></extcapspsd>)",
         u"m"},
        {"every destination of the path",
         R"(<extcapspsd version="1.0"><replace txpath="/x/*"><k/></replace></extcapspsd>)", u"m"},
        {"a model of another name", R"(<extcapspsd version="1.0"><replace txpath="/x/item">)"
                                    R"(<item name="duplex"/></replace></extcapspsd>)",
         u"other"},
    };
    for (const auto& c : replaces) {
        SCOPED_TRACE(c.label);
        auto rules = ExtCapsDocument::Create(test::TextBytes(c.rules));
        ASSERT_NE(rules, nullptr);
        ExpectStepAsPaths([&](PsdDocument& target) { rules->ApplyReplacements(c.model, target); },
                          [&](PsdDocument& target) { ReplaceByPaths(*rules, c.model, target); },
                          c.model == u"other");
    }
}

// The names of the elements, joined with blanks.
std::string Names(const std::vector<XmlElement>& elements) {
    std::string joined;
    for (const XmlElement& element : elements) {
        if (!joined.empty()) joined += ' ';
        joined += U8(element.GetName());
    }
    return joined;
}

// A target that records the path operations the steps call on it, then
// carries them out. `during` runs once, inside the first call.
class RecordingDocument : public PsdDocument {
public:
    bool Merge(std::u16string_view dest, std::u16string_view source, const XmlDocument& from,
               std::u16string_view key) override {
        Record("Merge", dest, source, from, key);
        return PsdDocument::Merge(dest, source, from, key);
    }
    bool Replace(std::u16string_view dest, std::u16string_view source,
                 const XmlDocument& from) override {
        Record("Replace", dest, source, from, u"");
        return PsdDocument::Replace(dest, source, from);
    }
    // A destination read before records as its text does.
    bool Replace(const XmlPath& destPath, std::u16string_view dest, std::u16string_view source,
                 const XmlDocument& from) override {
        Record("Replace", dest, source, from, u"");
        return PsdDocument::Replace(destPath, dest, source, from);
    }
    bool Append(std::u16string_view dest, std::u16string_view source,
                const XmlDocument& from) override {
        Record("Append", dest, source, from, u"");
        return PsdDocument::Append(dest, source, from);
    }

    const XmlDocument* expectedSource = nullptr;
    std::function<void()> during;
    std::vector<std::string> calls;

private:
    void Record(std::string_view operation, std::u16string_view dest,
                std::u16string_view source, const XmlDocument& from, std::u16string_view key) {
        std::string call = std::string(operation) + "(" + U8(dest) + " | " + U8(source);
        if (!key.empty()) call += " | " + U8(key);
        if (&from != expectedSource) call += " | another document";
        calls.push_back(call + ")");
        if (during) std::exchange(during, nullptr)();
    }
};

std::unique_ptr<RecordingDocument> RecordingTarget(std::string_view xml) {
    auto document = std::make_unique<RecordingDocument>();
    if (!document->Open(test::TextBytes(xml)) || !document->CheckRoot()) return nullptr;
    return document;
}

// The steps call Merge, Append and Replace with the destination path and the
// source path that they build, one call per child, falling back to Append
// only when the first call changed nothing.
TEST(PsdPatchStepsTest, StepsCallThePathOperationsWithTheBuiltPaths) {
    const struct {
        const char* label;
        std::string document;
        std::u16string model;  // empty for a merge patch
        std::vector<std::string> calls;
    } cases[] = {
        {"merges that hit, miss, and have no slash",
         R"(<pluginpsd version="1.0"><merge txpath="/psd/model[@id='m']/item[@name='duplex']">)"
         R"(<item name="duplex" b="2"/>text<item name="new"/></merge>)"
         R"(<merge txpath="/psd/none/item"><x/></merge><merge txpath="noslash"><y/></merge>)"
         R"(<merge/></pluginpsd>)",
         u"",
         {"Merge(/psd/model[@id='m']/item[@name='duplex'] | /pluginpsd/merge[1]/*[1] | name)",
          "Merge(/psd/model[@id='m']/item[@name='duplex'] | /pluginpsd/merge[1]/*[2] | name)",
          "Merge(/psd/none/item | /pluginpsd/merge[2]/*[1] | name)",
          "Append(/psd/none | /pluginpsd/merge[2]/*[1])",
          "Merge(noslash | /pluginpsd/merge[3]/*[1] | name)"}},
        {"replacements that hit and miss, and a rule without a slash",
         R"(<extcapspsd version="1.0"><replace txpath="/x/item[@name='duplex']"><item g="7"/>)"
         R"(</replace><replace txpath="noslash"><z/></replace>)"
         R"(<replace txpath="/x/none"><a/><b/></replace></extcapspsd>)",
         u"m",
         {"Replace(/psd/model[@id= 'm']/item[@name='duplex'] | /extcapspsd/replace[1]/*[1])",
          "Replace(/psd/model[@id= 'm']/none | /extcapspsd/replace[3]/*[1])",
          "Append(/psd/model[@id= 'm'] | /extcapspsd/replace[3]/*[1])",
          "Replace(/psd/model[@id= 'm']/none | /extcapspsd/replace[3]/*[2])",
          "Append(/psd/model[@id= 'm'] | /extcapspsd/replace[3]/*[2])"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto target = RecordingTarget(kStepTarget);
        ASSERT_NE(target, nullptr);
        if (c.model.empty()) {
            auto patch = PsdPatchDocument::Create(test::TextBytes(c.document));
            ASSERT_NE(patch, nullptr);
            target->expectedSource = patch->GetXmlDocument();
            patch->ApplyMerges(*target);
        } else {
            auto rules = ExtCapsDocument::Create(test::TextBytes(c.document));
            ASSERT_NE(rules, nullptr);
            target->expectedSource = rules->GetXmlDocument();
            rules->ApplyReplacements(c.model, *target);
        }
        EXPECT_EQ(target->calls, c.calls);
    }
}

// While a step runs, the patch document answers the source paths from the
// index made before it began, not through libxml2: a comment between two
// children that turns into an element during the step moves what libxml2
// selects as the second child, but not what the step copies. After the
// step, libxml2 answers the same path again.
TEST(PsdPatchStepsTest, SourcePathsAreAnsweredFromTheIndexDuringTheStep) {
    auto patch = PsdPatchDocument::Create(test::TextBytes(
        R"(<pluginpsd version="1.0"><merge txpath="/psd/model[@id='m']/item[@name='none']">)"
        R"(<first/><!--here--><second/></merge></pluginpsd>)"));
    auto swapped = XmlDocument::CreateFromMemory(test::TextBytes("<swapped/>"));
    auto target = RecordingTarget(kStepTarget);
    ASSERT_TRUE(patch && swapped && target);
    XmlDocument& patchXml = *patch->GetXmlDocument();
    target->expectedSource = &patchXml;
    target->during = [&] {
        patchXml.MoveToRoot();
        ASSERT_TRUE(patchXml.MoveToFirstChild() && patchXml.MoveToFirstChild() &&
                    patchXml.MoveToNextSibling());  // the comment
        ASSERT_TRUE(patchXml.ReplaceWithCopyOf(*swapped));
    };
    patch->ApplyMerges(*target);

    EXPECT_EQ(target->calls.size(), 4u);  // each child: Merge, then Append
    EXPECT_EQ(Names(SelectXmlElements(*target, u"/psd/model[@id='m']/*")), "item item first second");
    // libxml2 now selects the element that took the comment's place.
    const std::u16string second = u"/pluginpsd/merge[1]/*[2]";
    EXPECT_EQ(Names(SelectXmlElements(*patch, second)), "swapped");
    EXPECT_TRUE(target->Append(u"/psd/model[@id='n']", second, patchXml));
    EXPECT_EQ(Names(SelectXmlElements(*target, u"/psd/model[@id='n']/*")), "item swapped");
}

// What the index answers for the paths the steps build, and that it leaves
// every other path to libxml2; names and values hold quotes and XPath
// syntax.
TEST(PsdPatchStepsTest, IndexAnswersTheBuiltPathsAsLibxml2Does) {
    auto patch = PsdPatchDocument::Create(test::TextBytes(
        R"(<pluginpsd version="1.0"><merge txpath="/psd/model[@id=&quot;a'b&quot;]/item">)"
        R"(<item name="it's [1]"/><x:i xmlns:x="urn:x" name='q"uote/*'/>text<i name="]/*[2]"/>)"
        R"x(</merge><other/><merge txpath="concat('a', &quot;'&quot;)"/>)x"
        R"(<merge><a/><merge><deep/></merge></merge><p:merge xmlns:p="urn:p"><no/></p:merge>)"
        R"(<replace txpath="/x/y"><r/></replace></pluginpsd>)"));
    ASSERT_NE(patch, nullptr);
    const auto describe = [](const std::vector<XmlElement>& elements) {
        std::string text;
        for (const XmlElement& element : elements) {
            text += U8(element.GetName()) + "{" + U8(element.GetAttribute(u"name").GetValue()) +
                    "|" + U8(element.GetAttribute(u"txpath").GetValue()) + "} ";
        }
        return text;
    };
    const struct {
        std::u16string path;
        bool indexed;
        std::size_t count;
    } cases[] = {
        {u"/pluginpsd/merge", true, 3},
        {u"/pluginpsd/merge[1]/*", true, 3},
        {u"/pluginpsd/merge[1]/*[1]", true, 1},
        {u"/pluginpsd/merge[1]/*[2]", true, 1},
        {u"/pluginpsd/merge[1]/*[3]", true, 1},
        {u"/pluginpsd/merge[1]/*[4]", true, 0},
        {u"/pluginpsd/merge[2]/*", true, 0},
        {u"/pluginpsd/merge[3]/*", true, 2},
        {u"/pluginpsd/merge[3]/*[2]", true, 1},
        {u"/pluginpsd/merge[4]/*", true, 0},
        {u"/pluginpsd/merge[99999999999999999999]/*", false, 0},
        {u"/pluginpsd/replace", true, 1},
        {u"/pluginpsd/replace[1]/*[1]", true, 1},
        {u"/pluginpsd/merge[01]/*", false, 3},
        {u"/pluginpsd/merge[0]/*", false, 0},
        {u"/pluginpsd/merge[1]/*[ 1]", false, 1},
        {u"/pluginpsd/merge[1]/item", false, 1},
        {u"/pluginpsd/merge[1]/*[@name=\"it's [1]\"]", false, 1},
        {u"/pluginpsd/merge[last()]/*", false, 2},
        {u"/pluginpsd//merge", false, 4},
        {u"/pluginpsd/merge/*", false, 5},
        {u"/extcapspsd/merge", false, 0},
        {u"/pluginpsd/merge[1]/*[1]/..", false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(U8(c.path));
        const auto libxml2 = SelectXmlElements(*patch, c.path);
        EXPECT_EQ(libxml2.size(), c.count);
        const auto indexed = patch->SelectFromIndex(c.path);
        ASSERT_EQ(indexed.has_value(), c.indexed);
        if (!indexed) continue;
        std::vector<XmlElement> copies;
        for (const XmlElementView& view : *indexed) copies.push_back(view.Copy());
        EXPECT_EQ(describe(copies), describe(libxml2));
    }
    // Every element of the document counts towards the patch's allowance.
    EXPECT_EQ(patch->ElementCount(), 15u);
}

// How many elements the path selects in the document.
std::size_t Count(const PsdDocument& document, std::u16string_view path) {
    return SelectXmlElements(document, std::u16string(path)).size();
}

// Applies a patch document, or replace rules for the model "m", to `target`.
void ApplyToModelM(const std::string& document, bool extCaps, PsdDocument& target) {
    if (extCaps) {
        auto rules = ExtCapsDocument::Create(test::TextBytes(document));
        ASSERT_NE(rules, nullptr);
        rules->ApplyReplacements(u"m", target);
    } else {
        auto patch = PsdPatchDocument::Create(test::TextBytes(document));
        ASSERT_NE(patch, nullptr);
        patch->ApplyMerges(target);
    }
}

// Destinations that select items by a child's attribute, or by another
// node-set, compare node-sets: applied under a creation's budget, each with
// the patch's other merge, they change the document as the path operations
// outside any budget do, where XPath puts them.
TEST(PsdPatchStepsTest, ChildAttributePathsApplyAsXPathGivesThem) {
    const std::string target =
        R"(<psd version="1.2"><model id="m">)"
        R"(<item name="duplex" type="pickone"><pickone name="off"/><pickone name="on"/></item>)"
        R"(<item name="papersize" type="pickone"><datainfo id="1" type="short"/><pickone name="a4">)"
        R"(<constraint fixvalue="x"><condition expression="mediatype == plain"/></constraint>)"
        R"(<constraint><condition expression="mediatype == thick"/></constraint></pickone>)"
        R"(<pickone name="a3"/><pickone name="b5"/></item>)"
        R"(<item name="mediatype" type="pickone"><datainfo id="1" type="char"/>)"
        R"(<pickone name="plain"/><pickone name="thick"/></item></model>)"
        R"(<model id="n"><item name="papersize" type="pickone"><pickone name="a3"/></item>)"
        R"(<item name="duplex" type="pickone"><pickone name="on"/></item></model></psd>)";
    const std::string item = R"(<item patched="1"><pickone name="added"/></item>)";
    const struct {
        const char* txpath;
        std::string source;
        std::size_t selected;
    } cases[] = {
        {"/psd/model/item[@name='duplex'][pickone/@name='off']", item, 1},
        {"/psd/model/item[@name='papersize' and pickone/@name='a4']", item, 1},
        {"/psd/model/item[pickone/@name='a4' and pickone/@name='a3']", item, 1},
        {"/psd/model/item[datainfo/@type='short'][@name='papersize']", item, 1},
        {"/psd/model/item[@name='papersize']/pickone[@name='a4']/constraint[condition/@expression="
         "'mediatype == plain']",
         R"(<constraint patched="1"><condition expression="duplex == on"/></constraint>)", 1},
        {"/psd/model/item[@name=/psd/model/item[@name='papersize']/@name]", item, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.txpath);
        auto patch = PsdPatchDocument::Create(test::TextBytes(
            R"(<pluginpsd version="1.0"><merge txpath="/psd/model[@id='m']/item[@name='eco']">)"
            R"(<item name="eco"/></merge><merge txpath=")" +
            std::string(c.txpath) + "\">" + c.source + "</merge></pluginpsd>"));
        ASSERT_NE(patch, nullptr);
        auto byStep = Target(target);
        auto byPaths = Target(target);
        ASSERT_TRUE(byStep && byPaths);
        {
            CreationBudget budget;
            const CreationBudgetScope scope(budget);
            patch->ApplyMerges(*byStep);
            EXPECT_EQ(budget.Refusals(), 0u);
        }
        MergeByPaths(*patch, *byPaths);
        EXPECT_EQ(test::DumpReads(*byStep->GetXmlDocument()),
                  test::DumpReads(*byPaths->GetXmlDocument()));
        EXPECT_EQ(Count(*byStep, u"//*[@patched='1']"), c.selected);
        EXPECT_EQ(Count(*byStep, u"/psd/model[@id='m']/item[@name='eco']"), 1u);
    }
}

// A merge or replacement whose destination path is refused (its arithmetic
// takes a node-set as a number) never falls back to appending: the patch, or
// the replace rules, are refused whole and the document reads as before,
// with one "duplex" item. A valid path that selects nothing still appends,
// also one that compares node-sets.
TEST(PsdPatchStepsTest, ARefusedDestinationPathRefusesThePatchWhole) {
    const std::u16string duplex = u"/psd/model[@id='m']/item[@name='duplex']";
    const std::u16string eco = u"/psd/model[@id='m']/item[@name='eco']";
    // An earlier step of the same document adds "eco" under model m.
    const auto merges = [](std::string_view txpath) {
        return R"(<pluginpsd version="1.0"><merge txpath="/psd/model[@id='m']/item[@name='eco']">)"
               R"(<item name="eco"/></merge><merge txpath=")" +
               std::string(txpath) + R"("><item name="duplex" b="2"/></merge></pluginpsd>)";
    };
    const auto replaces = [](std::string_view txpath) {
        return R"(<extcapspsd version="1.0"><replace txpath="/x/item[@name='eco']"><item name="eco"/>)"
               R"(</replace><replace txpath=")" +
               std::string(txpath) + R"("><item name="duplex" b="2"/></replace></extcapspsd>)";
    };
    const struct {
        const char* label;
        std::string document;
        bool extCaps;
        bool kept;
        std::size_t duplexes;  // under model m, after the step
    } cases[] = {
        // Forms the evaluator does not evaluate.
        {"merge, id()", merges("/psd/model[@id='m']/item[id('duplex')]"), false, false, 1},
        {"merge, the namespace axis", merges("/psd/model[@id='m']/item[namespace::*]"), false,
         false, 1},
        {"replace, id()", replaces("/x/item[id(@name)]"), true, false, 1},
        // Node-sets taken as numbers or compared are evaluated, their work
        // counted: the paths select what XPath gives (the "off" entry's
        // text is empty).
        {"merge, a child taken as a number", merges("/psd/model[@id='m']/item[pickone + 0 = 0]"),
         false, true, 2},
        {"replace, text taken as a number", replaces("/x/item[text() * 2 = 0]"), true, true, 2},
        {"merge, a child compared", merges("/psd/model[@id='m']/item[pickone='']"), false, true, 1},
        {"merge, text compared", merges("/psd/model[@id='m']/item[text()='x']"), false, true, 2},
        {"merge, a node-set compared", merges("/psd/model[@id='m']/item[. = //x]"), false, true, 2},
        {"replace, a child compared", replaces("/x/item[pickone='off']"), true, true, 2},
        {"replace, text compared", replaces("/x/item[text()='x']"), true, true, 2},
        // Valid paths that select nothing append; those that select merge or replace.
        {"merge, selecting nothing", merges("/psd/model[@id='m']/item[@name='none']"), false, true, 2},
        {"merge, selecting", merges("/psd/model[@id='m']/item[@name='duplex']"), false, true, 1},
        {"replace, selecting nothing", replaces("/x/item[@name='none']"), true, true, 2},
        {"replace, selecting", replaces("/x/item[@name='duplex']"), true, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto target = Target(kStepTarget);
        ASSERT_NE(target, nullptr);
        const std::string before = target->GetXmlDocument()->ToXmlText();
        ASSERT_NO_FATAL_FAILURE(ApplyToModelM(c.document, c.extCaps, *target));
        EXPECT_EQ(Count(*target, duplex), c.duplexes);
        EXPECT_EQ(Count(*target, eco), c.kept ? 1u : 0u);
        if (!c.kept) {
            EXPECT_EQ(target->GetXmlDocument()->ToXmlText(), before);
        }
        // The document takes the next patch as always.
        auto next = PsdPatchDocument::Create(test::TextBytes(merges("/psd/model[@id='n']/item")));
        ASSERT_NE(next, nullptr);
        next->ApplyMerges(*target);
        EXPECT_EQ(Count(*target, u"/psd/model[@id='n']/item[@name='duplex'][@b='2']"), 1u);
    }
}

// A "/" inside a predicate or a literal separates no steps: the fallback
// appends under the parent of the path's last step, and a replace rule
// takes that whole last step.
TEST(PsdPatchStepsTest, SlashesInPredicatesAndLiteralsSeparateNoSteps) {
    const std::string target =
        R"(<psd version="1.0"><model id="m"><item name="a/b"/><item name="c"><pickone name="p"/></item>)"
        R"(</model><model id="n"/></psd>)";
    const auto merge = [](std::string_view txpath) {
        return R"(<pluginpsd version="1.0"><merge txpath=")" + std::string(txpath) +
               R"("><item name="x/y" k="1"/></merge></pluginpsd>)";
    };
    const auto replace = [](std::string_view txpath) {
        return R"(<extcapspsd version="1.0"><replace txpath=")" + std::string(txpath) +
               R"("><item name="a/b" k="1"/></replace></extcapspsd>)";
    };
    const struct {
        const char* label;
        std::string document;
        bool extCaps;
        // What model m then holds: its item elements, by name and k.
        std::string items;
    } cases[] = {
        {"merge, selecting nothing: appended under the model",
         merge("/psd/model[@id='m']/item[@name='x/y']"), false, "a/b c x/y:1"},
        {"merge, a path in a predicate, selecting nothing: appended under the model",
         merge("/psd/model[@id='m']/item[pickone/@name][@name='x/y']"), false, "a/b c x/y:1"},
        {"merge, selecting: merged", merge("/psd/model[@id='m']/item[@name='a/b']"), false,
         "a/b:1 c"},
        {"merge into a model whose id holds a slash, selecting nothing",
         merge("/psd/model[@id='m/none']/item[@name='x/y']"), false, "a/b c"},
        {"replace, selecting: replaced", replace("/x/item[@name='a/b']"), true, "a/b:1 c"},
        {"replace, selecting nothing: appended", replace("/x/item[@name='q/r']"), true,
         "a/b c a/b:1"},
        {"replace, a slash only in a predicate: skipped", replace("item[@name='x/a/b']"), true,
         "a/b c"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto document = Target(target);
        ASSERT_NE(document, nullptr);
        ASSERT_NO_FATAL_FAILURE(ApplyToModelM(c.document, c.extCaps, *document));
        std::string items;
        for (const XmlElement& item : SelectXmlElements(*document, u"/psd/model[@id='m']/item")) {
            if (!items.empty()) items += ' ';
            items += U8(item.GetAttribute(u"name").GetValue());
            if (item.GetAttribute(u"k").HasValue()) items += ":" + U8(item.GetAttribute(u"k").GetValue());
        }
        EXPECT_EQ(items, c.items);
        EXPECT_EQ(Count(*document, u"/psd/model[@id='n']/*"), 0u);
    }
}

// A patch document of one merge under which every target element `x` gets a
// child: `count` nodes added, against an allowance of the patch's three
// elements.
std::string AppendUnderEveryX() {
    return R"(<pluginpsd version="1.0"><merge txpath="/psd/x/none"><a/></merge></pluginpsd>)";
}

std::string TargetWithXs(std::size_t count) {
    std::string xml = R"(<psd version="1.0"><model id="m"/>)";
    for (std::size_t i = 0; i < count; ++i) xml += "<x/>";
    return xml + "</psd>";
}

TEST(PsdPatchBudgetTest, APatchWithinTheBudgetAppliesAndOneNodeOverIsRefusedWhole) {
    // The allowance, and the patch's own element, copied once beyond it.
    constexpr std::size_t kWithin = kPatchGrowthAllowance + 3 * kPatchGrowthPerElement + 1;
    auto patch = PsdPatchDocument::Create(test::TextBytes(AppendUnderEveryX()));
    ASSERT_NE(patch, nullptr);
    ASSERT_EQ(patch->ElementCount(), 3u);
    const struct {
        std::size_t xs;
        std::size_t added;
    } cases[] = {{kWithin, kWithin}, {kWithin + 1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xs);
        auto target = Target(TargetWithXs(c.xs));
        ASSERT_NE(target, nullptr);
        patch->ApplyMerges(*target);
        EXPECT_EQ(SelectXmlElements(*target, u"/psd/x/a").size(), c.added);
        // The budget is shared by the patches of one document: a refused
        // patch leaves what it would have used, a kept one uses it up.
        auto small = PsdPatchDocument::Create(test::TextBytes(
            R"(<pluginpsd version="1.0"><merge txpath="/psd/model/none"><b/></merge></pluginpsd>)"));
        ASSERT_NE(small, nullptr);
        small->ApplyMerges(*target);
        EXPECT_EQ(SelectXmlElements(*target, u"/psd/model/b").size(), 1u);
    }
}

// The nodes of the document's tree that the patches' copies count: its
// elements and their "name" attributes (the only attributes of the shapes
// below).
std::size_t TreeNodes(const PsdDocument& document) {
    std::size_t nodes = 0;
    document.GetXmlDocument()->WalkElements([&nodes](std::size_t, const XmlElementView& element) {
        nodes += element.GetAttribute(u"name").HasValue() ? 2 : 1;
        return true;
    });
    return nodes;
}

// A patch of filler elements raises the document's own growth allowance, but
// never past kPatchGrowthCeiling, a creation's growth: one merge of an item of
// many entries into every item of a model, which multiplies the entries, is
// kept while it adds no more than that and refused whole beyond it, whatever
// the budget of the call (package maintenance has a share for many models).
TEST(PsdPatchBudgetTest, FillerElementsBuyNoGrowthBeyondACreations) {
    ASSERT_EQ(kPatchGrowthCeiling, CreationBudget::DefaultAllowance().growth);
    constexpr std::size_t kItems = 100;
    constexpr std::size_t kFillers = 20000;
    std::string model = R"(<psd version="1.0"><model id="m">)";
    for (std::size_t i = 0; i < kItems; ++i) model += "<item name=\"i" + std::to_string(i) + "\"/>";
    model += "</model></psd>";
    // An item of `entries` entries merged into every item, beside the fillers.
    const auto patchOf = [](std::size_t entries) {
        std::string xml = R"(<pluginpsd version="1.0"><filler>)";
        for (std::size_t i = 0; i < kFillers; ++i) xml += "<f/>";
        xml += R"(</filler><merge txpath="/psd/model/item"><item>)";
        for (std::size_t i = 0; i < entries; ++i)
            xml += "<pickone name=\"e" + std::to_string(i) + "\"/>";
        return xml + "</item></merge></pluginpsd>";
    };
    // Each entry copied is an element and its attribute: 100 items of 1,000
    // entries add exactly the ceiling, and the item merged, copied once
    // (1 + 2 x 1,010 nodes), may add its own beyond it: 1,010 entries are
    // kept, 1,011 (202,200 nodes, 177 over) refused; the fillers alone
    // would allow far more.
    const struct {
        std::size_t entries;
        bool kept;
    } cases[] = {{1000, true}, {1010, true}, {1011, false}};
    const CreationBudget::Allowance maintenance = CreationBudget::PackageAllowance(100u << 20);
    for (const bool inMaintenance : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.entries << " entries"
                                            << (inMaintenance ? ", a maintenance budget" : ""));
            auto patch = PsdPatchDocument::Create(test::TextBytes(patchOf(c.entries)));
            ASSERT_NE(patch, nullptr);
            const std::size_t added = kItems * c.entries * 2;
            ASSERT_GT(kPatchGrowthAllowance + patch->ElementCount() * kPatchGrowthPerElement,
                      added);
            ASSERT_LT(added, maintenance.growth);
            auto target = Target(model);
            ASSERT_NE(target, nullptr);
            const std::size_t before = TreeNodes(*target);
            std::optional<CreationBudget> budget;
            std::optional<CreationBudgetScope> scope;
            if (inMaintenance) {
                budget.emplace(maintenance);
                scope.emplace(*budget);
            }
            patch->ApplyMerges(*target);
            EXPECT_EQ(TreeNodes(*target) - before, c.kept ? added : 0);
            EXPECT_LE(TreeNodes(*target) - before, kPatchGrowthCeiling + 1 + 2 * c.entries);
            EXPECT_EQ(Count(*target, u"/psd/model/item/pickone"), c.kept ? kItems * c.entries : 0);
            if (budget) EXPECT_EQ(budget->Refusals(), 0u);
        }
    }
}

// Every kind of change a patch makes (attributes set, children merged and
// appended, text joined, fallback appends, replacements) is undone when a
// later child takes it over the budget: the document reads as before.
TEST(PsdPatchBudgetTest, ARefusedPatchLeavesTheDocumentAsItWas) {
    // Doubles every element of the document, sixteen times.
    std::string doubling = R"(<merge txpath="//*/none">)";
    for (int i = 0; i < 16; ++i) doubling += "<a/>";
    doubling += "</merge>";
    const struct {
        const char* label;
        std::string first;
        bool extCaps;
    } cases[] = {
        {"merges", std::string(R"(<pluginpsd version="1.0">)") +
                       R"(<merge txpath="/psd/model/item[@name='duplex']"><item z="1" a="2">t<pickone name="on"/><u/></item></merge>)"
                       R"(<merge txpath="/psd/model/item[@name='copies']"><item p:z="new"/></merge>)"
                       R"(<merge txpath="/psd/model[@id='n']"><model>more</model></merge>)"
                       R"(<merge txpath="/psd/model[@id='m']/item[@name='added']"><item name="added"/></merge>)"
                       R"(<merge txpath="/psd/model[@id='m']"><model>text</model></merge>)" +
                       doubling + "</pluginpsd>",
         false},
        {"replacements",
         R"(<extcapspsd version="1.0"><replace txpath="/x/item[@name='duplex']"><item name="duplex" q="1"/></replace>)"
         R"(<replace txpath="/x/item[@name='new']"><item name="new"/><item name="new2"/></replace>)"
         R"(<replace txpath="/x/*"><many><a/><a/><a/><a/><a/><a/><a/><a/></many></replace>)"
         R"(<replace txpath="/x/*"><more/></replace></extcapspsd>)",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::string xml = std::string(kStepTarget);
        // Text that a merged text joins, and an attribute that a prefixed
        // one changes.
        xml.insert(xml.find("</model>"), "tail<!--c--><?pi x?>tail");
        xml.insert(xml.rfind("</model>"), "tail");
        xml.replace(xml.find(R"(<item name="copies"/>)"), 21,
                    R"(<item name="copies" xmlns:p="urn:p" p:z="old"/>)");
        if (c.extCaps) {
            // Enough children under the model for the copies to pass the budget.
            std::string items;
            for (int i = 0; i < 8000; ++i) items += "<k/>";
            xml.insert(xml.find("</model>"), items);
        }
        auto target = Target(xml);
        ASSERT_NE(target, nullptr);
        const std::string before = test::DumpReads(*target->GetXmlDocument());
        const std::string text = target->GetXmlDocument()->ToXmlText();
        ASSERT_NO_FATAL_FAILURE(ApplyToModelM(c.first, c.extCaps, *target));
        EXPECT_EQ(test::DumpReads(*target->GetXmlDocument()), before);
        // Written out in full: text, comments, processing instructions and
        // every attribute are as they were.
        EXPECT_EQ(target->GetXmlDocument()->ToXmlText(), text);
    }
}

}  // namespace
}  // namespace capsdb
