// Plug-in patches and replace rules of a real driver's size over a model of
// 1,200 items: the destinations real packages write are answered from the
// indexes of the edited documents, so that every merge and replacement of
// them is applied within a creation's budget and the model is cached; a
// comparison of node-sets whose counted work passes the budget refuses its
// patch whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "capsdb/common/creation_budget.h"
#include "capsdb/common/text_conversions.h"
#include "capsdb/model/caps_model.h"
#include "capsdb/model/pick_one_item.h"
#include "capsdb/xml/xml_tree_index.h"
#include "tests/support/patched_model_creator.h"
#include "tests/support/patched_model_package.h"
#include "tests/support/psd_package_builder.h"

namespace capsdb {
namespace {

using test::DestinationStyle;
using test::PatchDestination;
using test::PatchedPackageShape;
using test::StyledModelPackage;
using test::StyledPackage;
using test::StyledPackageShape;

class PatchSelectionTest : public ::testing::Test {
protected:
    // A creation's build of the patched model from `package`, under a
    // creation's default budget.
    using Built = test::CreatedModel;
    Built Build(const test::PsdPackageBuilder& package) { return creator_.Create(package); }

    static std::vector<std::string> Entries(CapsModel& model, const std::string& item) {
        std::vector<std::string> names;
        if (auto* pickOne = dynamic_cast<PickOneItem*>(model.FindItem(Utf8ToWide(item)))) {
            for (PickOneEntry* entry : pickOne->GetEntries())
                names.push_back(WideToUtf8(entry->GetName()));
        }
        return names;
    }

    test::PatchedModelCreator creator_;
};

// Packages whose destination selections, each a walk of the model as
// libxml2 evaluates it, would take the creation's selection budget several
// times over (the benchmark's walk rows: about 90,000 units a merge into a
// model of 1,200 items, 170,000 for "//item"): every merge and replacement
// is applied, nothing is refused and the model is cached.
TEST_F(PatchSelectionTest, RealDestinationShapesApplyEveryMergeAndTheModelIsCached) {
    const struct {
        const char* label;
        PatchedPackageShape shape;
    } cases[] = {
        {"five patches of 40 merges", {1200, 5, 40, PatchDestination::ModelAndName, 0, 0}},
        {"six patches of 30, inner data and 120 replace rules",
         {600, 6, 30, PatchDestination::AnyModel, 40, 120}},
        {"300 replace rules", {1200, 0, 0, PatchDestination::ModelAndName, 0, 300}},
        {"three patches of 200 merges", {300, 3, 200, PatchDestination::ModelAndName, 0, 0}},
        {"ten patches of 50 merges", {300, 10, 50, PatchDestination::ModelAndName, 0, 0}},
        {"six patches of 20 as //item", {300, 6, 20, PatchDestination::Descendant, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const PatchedPackageShape& shape = c.shape;
        const Built built = Build(test::PatchedModelPackage(shape));
        ASSERT_NE(built.model, nullptr);
        EXPECT_EQ(built.refusals, 0u);
        EXPECT_TRUE(built.cached);
        CapsModel& model = *built.model;
        // The replace rules come after the patches: what they replace holds
        // their entries only.
        std::set<int> replaced;
        for (int r = 0; r < shape.replaceRules; ++r) {
            replaced.insert(test::ReplacedItemIndex(shape, r));
            EXPECT_EQ(Entries(model, test::PatchedItemName(test::ReplacedItemIndex(shape, r))),
                      (std::vector<std::string>{"r", "s"}));
        }
        std::size_t merged = 0;
        for (int p = 0; p < shape.patches; ++p) {
            for (int m = 0; m < shape.merges; ++m) {
                const int item = test::MergedItemIndex(shape, p, m);
                if (replaced.contains(item)) continue;
                const std::vector<std::string> entries = Entries(model, test::PatchedItemName(item));
                EXPECT_NE(std::find(entries.begin(), entries.end(), test::PatchedEntryName(p, m)),
                          entries.end())
                    << test::PatchedItemName(item);
                ++merged;
            }
            if (shape.destination == PatchDestination::ModelAndName) {
                EXPECT_EQ(Entries(model, test::AddedItemName(p)),
                          (std::vector<std::string>{"on", "off"}));
            }
        }
        EXPECT_GT(merged + replaced.size(), 100u);
        for (int m = 0; m < shape.innerMerges; ++m)
            EXPECT_NE(model.FindItem(Utf8ToWide(test::AddedInnerItemName(m))), nullptr);
    }
}

// Destinations that select items by a child's attribute, or by another
// item's name, among the merges of a patch over models of real sizes (300
// and 1,200 items): each is applied where XPath puts it, with the patch's
// other merges; none is refused, and the model is cached. (A rule's
// condition selects its item through "..": the model shows the item's
// entries. The path that selects an item by another item's name is
// evaluated once, not once for each item.)
TEST_F(PatchSelectionTest, ChildAttributePathsApplyOverAModelOfRealSize) {
    for (const int size : {300, 1200}) {
        SCOPED_TRACE(size);
        const PatchedPackageShape shape{size, 1, 5, PatchDestination::ModelAndName, 0, 0};
        test::PsdPackageBuilder package = test::PatchedModelPackage(shape);
        const auto item = [](int index) { return test::PatchedItemName(index); };
        const struct {
            std::string txpath;
            std::vector<int> items;  // the items that take the entry; -1: every item
        } cases[] = {
            {"/psd/model/item[@name='" + item(5) + "'][pickone/@name='e1']", {5}},
            {"/psd/model/item[@name='" + item(6) + "' and pickone/@name='e1']", {6}},
            {"/psd/model/item[pickone/@name='e1' and pickone/@name='e7']", {-1}},
            {"/psd/model/item[datainfo/@type='short'][@name='" + item(7) + "']", {7}},
            {"/psd/model/item[@name='" + item(8) + "']/constraint[condition/@expression='" +
                 item(9) + " == e1']/..",
             {8}},
            {"/psd/model/item[@name=/psd/model/item[@name='" + item(9) + "']/@name]", {9}},
        };
        // Among the merges of the package's one patch.
        const test::Bytes& bytes = *package.Find(u"plugin/p0/patch.psd");
        std::string patch(bytes.begin(), bytes.end());
        std::string merges;
        for (std::size_t k = 0; k < std::size(cases); ++k) {
            merges += "<merge txpath=\"" + cases[k].txpath + "\"><item><pickone name=\"child_" +
                      std::to_string(k) + "\"/></item></merge>";
        }
        patch.insert(patch.find("<merge"), merges);
        package.AddText(u"plugin/p0/patch.psd", patch);
        const Built built = Build(package);
        ASSERT_NE(built.model, nullptr);
        EXPECT_EQ(built.refusals, 0u);
        EXPECT_TRUE(built.cached);
        for (std::size_t k = 0; k < std::size(cases); ++k) {
            SCOPED_TRACE(cases[k].txpath);
            const std::string entry = "child_" + std::to_string(k);
            for (int i = 0; i < shape.items; ++i) {
                const std::vector<int>& items = cases[k].items;
                const bool expected =
                    items.front() == -1 || std::find(items.begin(), items.end(), i) != items.end();
                const std::vector<std::string> entries = Entries(*built.model, item(i));
                EXPECT_EQ(std::count(entries.begin(), entries.end(), entry), expected ? 1 : 0)
                    << item(i);
            }
        }
        // The patch's other merges.
        for (int m = 0; m < shape.merges; ++m) {
            const std::vector<std::string> entries =
                Entries(*built.model, item(test::MergedItemIndex(shape, 0, m)));
            EXPECT_EQ(std::count(entries.begin(), entries.end(), test::PatchedEntryName(0, m)), 1);
        }
    }
}

// Real destination styles over a model of 1,500 items, with items appended
// between the selections, and the packages of those styles that a walk of
// the model for each merge would take the creation's selection budget
// several times over: every merge is applied where its path puts it, every
// added item is there, nothing is refused, the model is cached, and the
// selections take about what their paths' text does, beside one index of
// the document for each patch.
TEST_F(PatchSelectionTest, RealDestinationStylesAfterAppendsCostAboutTheirText) {
    const std::vector<DestinationStyle> all = {
        DestinationStyle::Descendant,     DestinationStyle::And,
        DestinationStyle::First,          DestinationStyle::Last,
        DestinationStyle::WholeLast,      DestinationStyle::ChildAttribute,
        DestinationStyle::DescendantLast, DestinationStyle::Hoisted,
        DestinationStyle::UnderModels};
    const std::vector<DestinationStyle> ordinary = {DestinationStyle::And, DestinationStyle::First,
                                                    DestinationStyle::ChildAttribute,
                                                    DestinationStyle::WholeLast};
    const struct {
        const char* label;
        StyledPackageShape shape;
    } cases[] = {
        {"every style, 8 model elements, appends between", {1500, 8, 0, 2, 120, 4, all}},
        {"two patches of 300 // merges adding 60 items each",
         {1500, 3, 0, 2, 300, 5, {DestinationStyle::Descendant}}},
        {"8 patches of 120 merges of ordinary shapes", {800, 3, 0, 8, 120, 0, ordinary}},
        {"8 models with 5 clones, 20 patches of 20 mixed merges",
         {1500,
          8,
          5,
          20,
          20,
          4,
          {DestinationStyle::Descendant, DestinationStyle::ModelAndName, DestinationStyle::And,
           DestinationStyle::Last}}},
        {"the hoisted shape over 8 model elements",
         {1500, 8, 0, 1, 100, 10, {DestinationStyle::Hoisted}}},
        {"a // step under 8 model elements, appends between",
         {1500, 8, 0, 2, 120, 4, {DestinationStyle::UnderModels}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const StyledPackage styled = StyledModelPackage(c.shape);
        const Built built = Build(styled.package);
        ASSERT_NE(built.model, nullptr);
        EXPECT_EQ(built.refusals, 0u);
        EXPECT_TRUE(built.cached);
        for (const test::StyledMerge& merge : styled.merges) {
            const std::vector<std::string> entries = Entries(*built.model, merge.item);
            EXPECT_EQ(std::count(entries.begin(), entries.end(), merge.entry), 1)
                << merge.item << " " << merge.entry;
        }
        for (const std::string& item : styled.added) {
            const std::vector<std::string> entries = Entries(*built.model, item);
            EXPECT_EQ(std::count(entries.begin(), entries.end(), "on"), 1) << item;
        }
        // Each path's text and a few hundred node visits a merge for the
        // nodes it looks at and answers (a walk of the model would take
        // some 34,000), and a few for each element of the document for the
        // indexes that the first path makes, which the later patches keep
        // using.
        const std::size_t merges =
            static_cast<std::size_t>(c.shape.patches) * static_cast<std::size_t>(c.shape.merges);
        const std::size_t node =
            kXPathWorkWeights[static_cast<std::size_t>(XPathWork::Kind::Node)];
        EXPECT_LE(built.selection, styled.pathBytes + node * (512 * merges + 8 * styled.elements));
        EXPECT_GE(built.selection, styled.pathBytes);
    }
}

// A destination that compares every entry name of an item with every entry
// name of the document: its counted work (the pairs compared, about 77,000
// for each of the 1,200 items) passes the creation's budget, and its patch
// is refused whole, its ordinary merge too. The patches before it apply
// (what the refused selection counted stays spent, so it comes last here),
// and the model, made while the budget refused work, is the creation's to
// use but not cached.
TEST_F(PatchSelectionTest, AComparisonOfNodeSetsIsRefusedByItsCountedWork) {
    PatchedPackageShape shape{1200, 2, 10, PatchDestination::ModelAndName, 0, 0};
    test::PsdPackageBuilder package = test::PatchedModelPackage(shape);
    const std::string item = test::PatchedItemName(3);
    package.AddText(u"plugin/z/hostile.psd",
                    "<pluginpsd version=\"1.0\"><merge txpath=\"/psd/model[@id='Patched "
                    "1200']/item[@name='" + item + "']\"><item name=\"" + item +
                        "\"><pickone name=\"hostile_ordinary\"/></item></merge>"
                        "<merge txpath=\"/psd/model/item[pickone/@name = //pickone/@name]\">"
                        "<item><pickone name=\"hostile_compared\"/></item></merge></pluginpsd>");
    const Built built = Build(package);
    ASSERT_NE(built.model, nullptr);
    EXPECT_GT(built.refusals, 0u);
    EXPECT_FALSE(built.cached);
    const std::vector<std::string> entries = Entries(*built.model, item);
    EXPECT_EQ(std::count(entries.begin(), entries.end(), "hostile_ordinary"), 0);
    EXPECT_EQ(std::count(entries.begin(), entries.end(), "hostile_compared"), 0);
    for (int p = 0; p < shape.patches; ++p) {
        for (int m = 0; m < shape.merges; ++m) {
            const std::vector<std::string> merged =
                Entries(*built.model, test::PatchedItemName(test::MergedItemIndex(shape, p, m)));
            EXPECT_NE(std::find(merged.begin(), merged.end(), test::PatchedEntryName(p, m)),
                      merged.end());
        }
    }
}

// The hostile unions, sibling steps and hoisted paths over a model of 1,200
// items, as a patch beside an ordinary merge of the same patch, or as a
// replace rule beside an ordinary one: each is decided by the work counted
// as it is done. Sibling steps and node-sets compared cost about what the
// model holds, and are applied (they select nothing) with their document,
// and the model is cached; a step whose work is quadratic in itself passes
// its document's allowance and refuses it whole (its ordinary change too),
// and the model is not cached. The patches before apply in both cases.
TEST_F(PatchSelectionTest, HostileUnionsStepsAndHoistedPathsAreDecidedByTheirCountedWork) {
    const struct {
        const char* destination;
        bool replaceRule;
        bool refused;
    } cases[] = {
        // A union of every element and attribute: each walked once in
        // document order (no sort), the two merged: a few walks of the model.
        {"(//*|//@*)[@name='zzz']", false, false},
        {"/psd/model/item[@name='zzz'] | (//*|//@*)[@name='zzz']", true, false},
        {"/psd/model/item[//pickone = false()]", false, false},
        {"//pickone/following-sibling::pickone[1]/self::*[@name='zzz']", false, false},
        // The entries following each of the 9,632 entries: 46 million.
        // Each item counts the elements before and after it: some 14
        // million a side, with the entries.
        {"/psd/model/item[count(following::*) = count(preceding::*)]", false, true},
        {"/psd/model/item[count(following::*) = count(preceding::*)]", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.destination);
        PatchedPackageShape shape{1200, 2, 10, PatchDestination::ModelAndName, 0, 0};
        test::PsdPackageBuilder package = test::PatchedModelPackage(shape);
        const std::string item = test::PatchedItemName(3);
        const std::string ordinary = "<item name=\"" + item +
                                     "\" type=\"pickone\"><pickone name=\"ordinary\"/></item>";
        const std::string tag = c.replaceRule ? "replace" : "merge";
        const std::string hostile = "<" + tag + " txpath=\"" + c.destination +
                                    "\"><item name=\"hostile_item\"><pickone name=\"hostile\"/>"
                                    "</item></" + tag + ">";
        if (c.replaceRule) {
            package.AddText(u"extcapsdata.psd",
                            "<extcapspsd version=\"1.0\">" + hostile +
                                "<replace txpath=\"/psd/model/item[@name='" + item + "']\">" +
                                ordinary + "</replace></extcapspsd>");
        } else {
            package.AddText(u"plugin/z/hostile.psd",
                            "<pluginpsd version=\"1.0\"><merge txpath=\"/psd/model[@id='Patched "
                            "1200']/item[@name='" + item + "']\">" + ordinary + "</merge>" +
                                hostile + "</pluginpsd>");
        }
        const Built built = Build(package);
        ASSERT_NE(built.model, nullptr);
        EXPECT_EQ(built.refusals > 0, c.refused);
        EXPECT_EQ(built.cached, !c.refused);
        const std::vector<std::string> entries = Entries(*built.model, item);
        // The ordinary change goes with a refused document. (The item that
        // the ordinary replace rule puts in place of this one does not show
        // its entry in the model built from this package whatever the other
        // rule, so a replace rule's ordinary change is checked by its
        // refusal only.)
        if (c.refused || !c.replaceRule)
            EXPECT_EQ(std::count(entries.begin(), entries.end(), "ordinary"), c.refused ? 0 : 1);
        EXPECT_EQ(std::count(entries.begin(), entries.end(), "hostile"), 0);
        // A refused document adds nothing; one applied appends its element
        // where its path selects nothing.
        if (c.refused) EXPECT_EQ(built.model->FindItem(u"hostile_item"), nullptr);
        for (int p = 0; p < shape.patches; ++p) {
            for (int m = 0; m < shape.merges; ++m) {
                const std::vector<std::string> merged = Entries(
                    *built.model, test::PatchedItemName(test::MergedItemIndex(shape, p, m)));
                EXPECT_NE(std::find(merged.begin(), merged.end(), test::PatchedEntryName(p, m)),
                          merged.end());
            }
        }
    }
}

}  // namespace
}  // namespace capsdb
