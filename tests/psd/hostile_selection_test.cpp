// Hostile destination paths and the changes that keep the document's
// indexes up to date, each in a patch between two ordinary ones, built
// under a creation's default budget: each is decided (applied with the
// values its path gives, or refused whole), the patch before it applies,
// and so does the patch after it, which has its own allowance whatever the
// hostile patch took.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "capsdb/common/creation_budget.h"
#include "capsdb/common/text_conversions.h"
#include "capsdb/model/caps_model.h"
#include "capsdb/model/pick_one_item.h"
#include "capsdb/psd/psd_document.h"
#include "capsdb/xml/xml_tree_index.h"
#include "tests/support/patched_model_creator.h"
#include "tests/support/patched_model_package.h"
#include "tests/support/psd_package_builder.h"

namespace capsdb {
namespace {

const std::size_t kAllowance = CreationBudget::DefaultAllowance().selection;

// The most selection units each row's build may take (the three patches,
// the indexes they make and their upkeep), in node visits of the
// evaluator's weights: about twice what each takes. A walk of a model of
// 1,200 items is some 27,000 visits; the allowance is 12.7 million.
const std::size_t kNode = kXPathWorkWeights[static_cast<std::size_t>(XPathWork::Kind::Node)];
// 12,000 items indexed and 12,000 attributes set: 1.5 million visits.
const std::size_t kUpkeepUnits = 3000000 * kNode;
const std::size_t kManyIndexesUnits = 460000 * kNode;
// The inner path is evaluated once, and the items by name tested once each.
const std::size_t kSortUnits = 550000 * kNode;
// 40,000 nodes walked and merged.
const std::size_t kUnionOfAllUnits = 6000000 * kNode;
const std::size_t kUnionOfItemsUnits = 400000 * kNode;
const std::size_t kSiblingStepUnits = 1300000 * kNode;
// Each of 6,000 items walks the siblings after it: 18 million visits,
// refused within its patch's own allowance.
const std::size_t kFlatSiblingsUnits = kAllowance / 2 + 1000000 * kNode;
const std::size_t kHoistedUnits = 400000 * kNode;
const std::size_t kNinthNameUnits = 400000 * kNode;
// Refused before any work: id() is not evaluated.
const std::size_t kIdUnits = 800000 * kNode;

std::string Entry(const std::string& item, const std::string& entry) {
    return "<item name=\"" + item + "\"><pickone name=\"" + entry + "\"/></item>";
}

std::string Merge(const std::string& txpath, const std::string& source) {
    return "<merge txpath=\"" + txpath + "\">" + source + "</merge>\n";
}

std::string Patch(const std::string& merges) {
    return "<pluginpsd version=\"1.0\">\n" + merges + "</pluginpsd>\n";
}

std::string Plain(const std::string& item) {
    return test::StyledDestination(test::DestinationStyle::ModelAndName, item);
}

// A model document of `items` small items, each with the children c0 to c9
// (attribute a="0", but a="1" on cK of the items whose index is K modulo
// 1,000) and the entry "e0", in the large model's place.
std::string SmallItemsDocument(int items) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<psd version=\"1.2\">\n";
    xml += "<model id=\"Patched 1200\">\n";
    for (int i = 0; i < items; ++i) {
        xml += "<item name=\"" + test::PatchedItemName(i) +
               "\" category=\"feature\" type=\"pickone\" default=\"e0\">";
        for (int c = 0; c < 10; ++c) {
            xml += "<c" + std::to_string(c) + " a=\"" + (i % 1000 == c ? "1" : "0") + "\"/>";
        }
        xml += "<pickone name=\"e0\"/></item>\n";
    }
    return xml + "</model>\n</psd>\n";
}

std::string SmallInnerDocument(int items) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<innerpsd version=\"1.0\">\n";
    for (int i = 0; i < items; ++i) {
        xml += "<item name=\"" + test::PatchedItemName(i) +
               "\"><datainfo id=\"2\" offset=\"0\" type=\"char\" size=\"1\"/><pickone "
               "name=\"e0\"><datavalue id=\"2\" value=\"0\"/></pickone></item>\n";
    }
    return xml + "</innerpsd>\n";
}

test::PsdPackageBuilder SmallItemsPackage(int items) {
    test::PsdPackageBuilder package;
    package.AddText(u"patched.psd", SmallItemsDocument(items))
        .AddCheckFor(u"patched.psd")
        .AddText(u"innerdata.psd", SmallInnerDocument(items));
    return package;
}

class HostileSelectionTest : public ::testing::Test {
protected:
    using Built = test::CreatedModel;
    Built Build(const test::PsdPackageBuilder& package) { return creator_.Create(package); }

    static int Count(CapsModel& model, const std::string& item, const std::string& entry) {
        int count = 0;
        if (auto* pickOne = dynamic_cast<PickOneItem*>(model.FindItem(Utf8ToWide(item)))) {
            for (PickOneEntry* e : pickOne->GetEntries()) count += WideToUtf8(e->GetName()) == entry;
        }
        return count;
    }

    test::PatchedModelCreator creator_;
};

// How a row may be decided.
enum class Decision { Applied, Refused };

struct HostileRow {
    const char* label;
    test::PsdPackageBuilder package;  // the model and inner data
    std::string hostileMerges;        // the hostile patch's merges after its ordinary one
    // Checks the values that the hostile merges give when applied.
    std::function<void(CapsModel&)> applied;
    Decision decision;
    std::size_t units;  // the most selection units the build may take
};

// Each row: "plugin/a/before.psd" (one ordinary merge), the hostile patch
// "plugin/m/hostile.psd" (an ordinary merge, then the hostile ones) and
// "plugin/z/after.psd" (one ordinary merge), whose folders sort in that
// order. The hostile patch is applied with what its merges give, or
// refused whole, its ordinary merge with it, and the model is then not
// cached; both other patches apply in either case.
TEST_F(HostileSelectionTest, EachHostileShapeIsDecidedAndThePatchesAroundItApply) {
    const std::string x = test::PatchedItemName(345);  // one item of that name
    const auto large = [](int items) {
        return test::PatchedModelPackage({items, 0, 0, test::PatchDestination::ModelAndName, 0, 0});
    };
    const auto entered = [](const std::string& item, const std::string& entry) {
        return [item, entry](CapsModel& model) { EXPECT_EQ(Count(model, item, entry), 1) << item; };
    };

    // Index upkeep: ten selections that index the children of every item,
    // then one merge that sets an attribute (the priority) on each of
    // 12,000 items.
    std::string upkeep;
    for (int k = 0; k < 10; ++k) {
        const std::string item = test::PatchedItemName(k);
        upkeep += Merge("/psd/model/item/c" + std::to_string(k) + "[@a='1']",
                        "<c" + std::to_string(k) + " b=\"1\"/>");
    }
    upkeep += Merge("/psd/model[@id='Patched 1200']/item", "<item priority=\"7\"/>");
    const auto everyPriority = [](int items) {
        return [items](CapsModel& model) {
            int set = 0;
            for (int i = 0; i < items; ++i) {
                CapsItem* item = model.FindItem(Utf8ToWide(test::PatchedItemName(i)));
                set += item != nullptr && item->GetPriority() == 7;
            }
            EXPECT_EQ(set, items);
        };
    };

    // Many indexes, then many changes: a path that indexes the 20,000
    // children of 2,000 items, then 250 merges that set 250 attributes each.
    std::string many = Merge("/psd/model/item/c5[@a='1']", "<c5 b=\"1\"/>");
    for (int m = 0; m < 250; ++m) {
        const std::string item = test::PatchedItemName(m * 7 % 2000);
        std::string attributes;
        for (int a = 0; a < 250; ++a) attributes += " t" + std::to_string(a) + "=\"v\"";
        many += Merge(Plain(item), "<item name=\"" + item + "\"" + attributes +
                                       "><pickone name=\"many_" + std::to_string(m) +
                                       "\"/></item>");
    }

    // A ninth element name: 50 "//E[@name=...]" merges cycling over the
    // nine element names of a model with clones, none selecting anything.
    const char* names[] = {"psd",        "model",     "clonemodel", "item",     "datainfo",
                           "constraint", "condition", "pickone",    "datavalue"};
    std::string ninth;
    for (int m = 0; m < 50; ++m) {
        ninth += Merge("//" + std::string(names[m % 9]) + "[@name='" + x + "']/zzz_none",
                       "<zzz/>");
    }
    test::StyledPackageShape cloned;
    cloned.items = 1200;
    cloned.clones = 2;
    cloned.patches = 0;
    cloned.styles = {test::DestinationStyle::ModelAndName};

    HostileRow rows[] = {
        {"index upkeep: 10 child selections, then an attribute on 12,000 items",
         SmallItemsPackage(12000), upkeep, everyPriority(12000), Decision::Applied, kUpkeepUnits},
        {"250 merges of 250 attributes after 20,000 children indexed", SmallItemsPackage(2000),
         many,
         [](CapsModel& model) {
             for (int m = 0; m < 250; ++m) {
                 EXPECT_EQ(Count(model, test::PatchedItemName(m * 7 % 2000),
                                 "many_" + std::to_string(m)),
                           1);
             }
         },
         Decision::Applied, kManyIndexesUnits},
        {"a sort: //item[@name='x' or name() = name(//*[last()])]", large(600),
         Merge("//item[@name='" + x + "' or name() = name(//*[last()])]", Entry(x, "hostile")),
         entered(x, "hostile"), Decision::Applied, kSortUnits},
        // Every element and every attribute, each walked once in document
        // order (no sort) and the two merged: a few walks of the model,
        // within the allowance of its patch.
        {"a union of every element and attribute: (//*|//@*)[@name='zzz']", large(1200),
         Merge("(//*|//@*)[@name='zzz']", Entry("zzz", "hostile")), [](CapsModel&) {},
         Decision::Applied, kUnionOfAllUnits},
        {"a union of an item set with itself: (//item|//item)[@name='x']", large(1200),
         Merge("(//item|//item)[@name='" + x + "']", Entry(x, "hostile")), entered(x, "hostile"),
         Decision::Applied, kUnionOfItemsUnits},
        {"sibling steps: //pickone/following-sibling::pickone[1]/self::*[@name='zzz']",
         large(1200),
         Merge("//pickone/following-sibling::pickone[1]/self::*[@name='zzz']",
               Entry("zzz", "hostile")),
         [](CapsModel&) {}, Decision::Applied, kSiblingStepUnits},
        {"following-sibling over a flat model of 6,000 items", SmallItemsPackage(6000),
         Merge("/psd/model[@id='Patched 1200']/item/following-sibling::item[@name='" + x + "']",
               Entry(x, "hostile")),
         entered(x, "hostile"), Decision::Refused, kFlatSiblingsUnits},
        {"a hoisted path: item[@name='x'][//pickone = true()]", large(1200),
         Merge("/psd/model/item[@name='" + x + "'][//pickone = true()]", Entry(x, "hostile")),
         entered(x, "hostile"), Decision::Applied, kHoistedUnits},
        {"a ninth element name: 50 //E[@name=...] merges over 9 names",
         test::StyledModelPackage(cloned).package, ninth, [](CapsModel&) {}, Decision::Applied,
         kNinthNameUnits},
        {"id(): item[@name='x' or id(//pickone/@name)]", large(1200),
         Merge("/psd/model/item[@name='" + x + "' or id(//pickone/@name)]", Entry(x, "hostile")),
         entered(x, "hostile"), Decision::Refused, kIdUnits},
    };
    for (HostileRow& row : rows) {
        SCOPED_TRACE(row.label);
        const std::string before = test::PatchedItemName(11);
        const std::string ordinary = test::PatchedItemName(12);
        const std::string after = test::PatchedItemName(13);
        row.package.AddText(u"plugin/a/before.psd", Patch(Merge(Plain(before), Entry(before, "before"))))
            .AddText(u"plugin/m/hostile.psd",
                     Patch(Merge(Plain(ordinary), Entry(ordinary, "ordinary")) + row.hostileMerges))
            .AddText(u"plugin/z/after.psd", Patch(Merge(Plain(after), Entry(after, "after"))));
        const Built built = Build(row.package);
        ASSERT_NE(built.model, nullptr);
        CapsModel& model = *built.model;
        EXPECT_EQ(Count(model, before, "before"), 1);
        EXPECT_EQ(Count(model, after, "after"), 1) << "the patch after the hostile one";
        const bool applied = Count(model, ordinary, "ordinary") == 1;
        EXPECT_EQ(applied, row.decision == Decision::Applied);
        if (applied) {
            EXPECT_EQ(built.refusals, 0u);
            EXPECT_TRUE(built.cached);
            row.applied(model);
        } else {
            EXPECT_GT(built.refusals, 0u);
            EXPECT_FALSE(built.cached);
            EXPECT_EQ(Count(model, x, "hostile"), 0);
        }
        EXPECT_LE(built.selection, row.units);
    }
}

// A patch refused by its selection's counted work is charged what it did,
// not what the creation had left: the ordinary patch after it (its folder
// sorted after the hostile one's) is applied, and takes what its path costs.
TEST_F(HostileSelectionTest, APatchAfterARefusedOneIsApplied) {
    test::PsdPackageBuilder package =
        test::PatchedModelPackage({1200, 0, 0, test::PatchDestination::ModelAndName, 0, 0});
    const std::string hostileItem = test::PatchedItemName(3);
    const std::string item = test::PatchedItemName(4);
    const std::string hostilePath = "/psd/model/item[count(following::*) = count(preceding::*)]";
    const std::string hostile =
        Patch(Merge(Plain(hostileItem), Entry(hostileItem, "hostile_ordinary")) +
              Merge(hostilePath, Entry("zzz", "hostile")));
    package.AddText(u"plugin/b/ordinary.psd", Patch(Merge(Plain(item), Entry(item, "applied"))));
    // What the ordinary patch takes alone.
    const Built alone = Build(package);
    package.AddText(u"plugin/a/hostile.psd", hostile);
    const Built built = Build(package);
    ASSERT_NE(built.model, nullptr);
    EXPECT_EQ(Count(*built.model, item, "applied"), 1);
    // Each item counts the elements before and after it: quadratic work,
    // refused.
    EXPECT_GT(built.refusals, 0u);
    // The hostile patch is refused whole or applied whole.
    EXPECT_EQ(Count(*built.model, hostileItem, "hostile_ordinary") == 1, built.refusals == 0);
    // What the hostile patch took is at most what its own edit may take
    // (with the last charge beyond it): a few walks of the model for each of
    // its two merges and one more, and its text; and the upkeep of the
    // indexes it asked for, which its refusal leaves to be made again (the
    // creation pays that, at most two walks of the model).
    const std::unique_ptr<PsdDocument> model = PsdDocument::Create(*package.Find(u"patched.psd"));
    ASSERT_NE(model, nullptr);
    const std::size_t patchLimit =
        PatchSelectionAllowance(model->WalkUnits(), 2, hostile.size(),
                                Plain(hostileItem).size() + hostilePath.size()) +
        *std::max_element(std::begin(kXPathWorkWeights), std::end(kXPathWorkWeights));
    EXPECT_LT(built.selection,
              alone.selection + std::min(patchLimit, kAllowance) + 2 * model->WalkUnits());
}

}  // namespace
}  // namespace capsdb
