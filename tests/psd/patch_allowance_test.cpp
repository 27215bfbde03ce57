// Each plug-in patch, inner-data patch and replace-rule document has a
// selection allowance of its own, sized on the document it changes: a few
// walks of it for each change it holds, and its own text. A hostile patch
// is refused at that allowance and charged what it did; the ordinary
// patches after any number of refused ones have their own allowances whole;
// patches of real walk styles over a real model fit theirs; and the
// selections of a creation stop once they have taken the creation's CPU
// time for them, whatever their weights.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "capsdb/common/creation_budget.h"
#include "capsdb/common/text_conversions.h"
#include "capsdb/psd/psd_document.h"
#include "capsdb/xml/xml_path_work.h"
#include "tests/support/patched_model_creator.h"
#include "tests/support/patched_model_package.h"
#include "tests/support/psd_package_builder.h"

namespace capsdb {
namespace {

using test::DestinationStyle;
using test::StyledModelPackage;
using test::StyledPackage;
using test::StyledPackageShape;

// The largest weight: what a refused selection may take beyond its allowance.
std::size_t LargestWeight() {
    std::size_t largest = 0;
    for (std::size_t weight : kXPathWorkWeights) largest = std::max(largest, weight);
    return largest;
}

// The evaluator's units of one walk of a model document as loaded.
std::size_t WalkOf(const test::Bytes& document) {
    const std::unique_ptr<PsdDocument> loaded = PsdDocument::Create(document);
    return loaded ? loaded->WalkUnits() : 0;
}

// The selection allowance of a patch document of `changes` changes and
// `bytes` bytes over a document of `walk` units a walk.
std::size_t PatchAllowance(std::size_t walk, std::size_t changes, std::size_t bytes) {
    return PatchSelectionAllowance(walk, changes, bytes);
}

struct Built {
    bool built = false;
    std::size_t refusals = 0;
    bool cached = false;
    std::size_t selection = 0;  // the selection units the creation took
    std::map<std::string, std::string> items;
};

class PatchAllowanceTest : public ::testing::Test {
protected:
    // A creation's build of the patched model, under a creation's budget
    // (with `cpu` nanoseconds of CPU time for its selections when given).
    Built Build(const test::PsdPackageBuilder& package, std::uint64_t cpu = 0) {
        CreationBudget budget;
        if (cpu != 0) budget.SetSelectionCpu(cpu);
        const test::CreatedModel created = creator_.Create(package, budget);
        Built built;
        built.refusals = created.refusals;
        built.selection = budget.Taken(CreationBudget::Kind::Selection);
        built.cached = created.cached;
        if (!created.model) return built;
        built.built = true;
        built.items = test::DescribeItems(*created.model);
        return built;
    }

    test::PatchedModelCreator creator_;
};

std::string MergeOf(const std::string& txpath, const std::string& item, const std::string& entry) {
    return "<merge txpath=\"" + txpath + "\"><item name=\"" + item + "\"><pickone name=\"" +
           entry + "\"/></item></merge>\n";
}

std::string PatchOf(const std::string& merges) {
    return "<pluginpsd version=\"1.0\">\n" + merges + "</pluginpsd>\n";
}

// The hostile patch of a few bytes whose one destination counts, for each
// element, the elements before it: its work grows with the square of the
// model, and it is refused at its own allowance.
const std::string kHostileMerge =
    MergeOf("//*[count(preceding::*) &gt; 0]", "zzz_hostile", "hostile");

std::u16string Member(const char* folder, int n) {
    return Utf8ToWide(std::string("plugin/") + folder + std::to_string(100 + n) + "/patch.psd");
}

// Hostile patches sorted before ordinary ones, over a model of 1,200 (or
// 600) items:
// each hostile patch is refused at its own allowance (a few walks of the
// model for its one merge, and its text), having been charged what it did,
// and every ordinary patch after them applies: the model holds exactly what
// the same package without the hostile patches gives, though the hostile
// ones took far more than half of what the creation had left. Under the
// old rule (each patch at most half of what was left), the ordinary ones
// found nothing left. The creation is not cached: it refused work.
TEST_F(PatchAllowanceTest, RefusedPatchesBeforeOrdinaryOnesLeaveThemTheirOwnAllowance) {
    const std::string hostile = PatchOf(kHostileMerge);

    // Ordinary patches: plain merges, or merges in the walk style
    // normalize-space(), which test each item once.
    const auto plain = [](int p) {
        const std::string item = test::PatchedItemName(20 + p);
        return PatchOf(MergeOf(test::StyledDestination(DestinationStyle::ModelAndName, item), item,
                               "ordinary_" + std::to_string(p)));
    };
    const auto walking = [](int p) {
        std::string merges;
        for (int m = 0; m < 60; ++m) {
            const std::string item = test::PatchedItemName(100 + p * 60 + m);
            merges += MergeOf(test::StyledDestination(DestinationStyle::NormalizeSpace, item), item,
                              "walked_" + std::to_string(p) + "_" + std::to_string(m));
        }
        return PatchOf(merges);
    };
    const struct {
        const char* label;
        int items;
        int hostile;
        int ordinary;
        std::string (*patch)(int);
    } rows[] = {
        {"12 hostile patches before 6 plain ones", 1200, 12, 6, +plain},
        {"8 hostile patches before 3 of 60 normalize-space() merges", 600, 8, 3, +walking},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        const test::PsdPackageBuilder base = test::PatchedModelPackage(
            {row.items, 0, 0, test::PatchDestination::ModelAndName, 0, 0});
        const std::size_t walk = WalkOf(*base.Find(u"patched.psd"));
        ASSERT_GT(walk, 0u);
        // One merge of its own: two walks of the model for it and two more.
        const std::size_t hostileAllowance = PatchAllowance(walk, 1, hostile.size());
        ASSERT_EQ(hostileAllowance,
                  4 * walk + kPatchSelectionPerByte * hostile.size() + 2 * kPatchSelectionPerChange);
        test::PsdPackageBuilder control = base;
        for (int p = 0; p < row.ordinary; ++p) control.AddText(Member("z", p), row.patch(p));
        test::PsdPackageBuilder package = control;
        for (int h = 0; h < row.hostile; ++h) package.AddText(Member("a", h), hostile);

        const Built alone = Build(control);
        ASSERT_TRUE(alone.built);
        ASSERT_EQ(alone.refusals, 0u);
        const Built built = Build(package);
        ASSERT_TRUE(built.built);
        EXPECT_GE(built.refusals, static_cast<std::size_t>(row.hostile));
        EXPECT_FALSE(built.cached);
        // Every ordinary patch applied, and nothing of the hostile ones.
        EXPECT_EQ(built.items, alone.items);
        EXPECT_FALSE(built.items.contains("zzz_hostile"));
        // Each hostile patch took its allowance (and at most the last
        // charge beyond it), no more: far less than what the creation had.
        const std::size_t hostileTaken = built.selection - std::min(built.selection, alone.selection);
        EXPECT_GE(built.selection, row.hostile * hostileAllowance);
        EXPECT_LE(hostileTaken, row.hostile * (hostileAllowance + LargestWeight()));
        EXPECT_LT(built.selection, CreationBudget::DefaultAllowance().selection);
    }
}

// Packages whose destinations test every item of a model of 1,500 items,
// in the styles of real packages (normalize-space(), starts-with(),
// string(), contains(), and translate() for names compared whatever their
// case), with items appended between the selections: each patch keeps
// within its own allowance, every patch applies, and the model is the one
// that the same package written in plain absolute paths gives, cached.
// Each patch takes at most half its allowance: a merge of these styles
// takes at most one walk of the model (they take some 0.035 to 0.065 walks).
TEST_F(PatchAllowanceTest, WalkStylePatchesFitTheirOwnAllowances) {
    using S = DestinationStyle;
    const auto shape = [](int patches, int merges, std::vector<DestinationStyle> styles) {
        StyledPackageShape shape;
        shape.items = 1500;
        shape.patches = patches;
        shape.merges = merges;
        shape.addEvery = 5;
        shape.styles = std::move(styles);
        shape.distinctNames = true;
        return shape;
    };
    const struct {
        const char* label;
        StyledPackageShape shape;
    } rows[] = {
        {"one patch of 300 starts-with() merges", shape(1, 300, {S::StartsWith})},
        {"10 patches of 150 normalize-space() merges", shape(10, 150, {S::NormalizeSpace})},
        {"4 patches of 24 normalize-space(), string(), contains() and translate() merges",
         shape(4, 24, {S::NormalizeSpace, S::StringName, S::Contains, S::Translate})},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        const StyledPackage styled = StyledModelPackage(row.shape);
        StyledPackageShape plainShape = row.shape;
        plainShape.plain = true;
        const Built plain = Build(StyledModelPackage(plainShape).package);
        ASSERT_TRUE(plain.built);
        ASSERT_EQ(plain.refusals, 0u);
        const Built built = Build(styled.package);
        ASSERT_TRUE(built.built);
        EXPECT_EQ(built.refusals, 0u);
        EXPECT_TRUE(built.cached);
        EXPECT_EQ(built.items, plain.items);
        for (const test::StyledMerge& merge : styled.merges) {
            const auto found = built.items.find(merge.item);
            ASSERT_NE(found, built.items.end()) << merge.item;
            const bool entered = found->second.find("," + merge.entry + ",") != std::string::npos ||
                                 found->second.find("=" + merge.entry + ",") != std::string::npos;
            EXPECT_TRUE(entered) << merge.item << " " << merge.entry;
        }
        const std::size_t walk = WalkOf(*styled.package.Find(u"patched.psd"));
        const std::size_t merges = static_cast<std::size_t>(row.shape.patches * row.shape.merges);
        EXPECT_LE(built.selection - std::min(built.selection, plain.selection), merges * walk);
        EXPECT_LE(merges * walk * 2, static_cast<std::size_t>(row.shape.patches) *
                                         PatchAllowance(walk, row.shape.merges, 0));
    }
}

// The selections of a creation stop once they have taken its CPU time for
// them, whatever their weights, and the document that was working is
// refused as one over its allowance is; so is every selection after it.
// Only this backstop stops the patch here: with the creation's CPU time,
// the same package applies whole.
TEST_F(PatchAllowanceTest, SelectionsStopAtTheCreationsCpuTime) {
    test::PsdPackageBuilder package =
        test::PatchedModelPackage({300, 0, 0, test::PatchDestination::ModelAndName, 0, 0});
    std::string merges;
    for (int m = 0; m < 20; ++m) {
        const std::string item = test::PatchedItemName(100 + m);
        merges += MergeOf(test::StyledDestination(DestinationStyle::NormalizeSpace, item), item,
                          "walked_" + std::to_string(m));
    }
    const std::string after = test::PatchedItemName(250);
    package.AddText(u"plugin/a/walking.psd", PatchOf(merges))
        .AddText(u"plugin/b/after.psd",
                 PatchOf(MergeOf(test::StyledDestination(DestinationStyle::ModelAndName, after),
                                 after, "after")));
    const Built whole = Build(package);
    ASSERT_TRUE(whole.built);
    EXPECT_EQ(whole.refusals, 0u);
    EXPECT_TRUE(whole.cached);
    EXPECT_NE(whole.items.at(after).find(",after,"), std::string::npos);
    EXPECT_NE(whole.items.at(test::PatchedItemName(100)).find(",walked_0,"), std::string::npos);

    // A nanosecond of CPU time for the selections.
    const Built stopped = Build(package, 1);
    ASSERT_TRUE(stopped.built);
    EXPECT_GE(stopped.refusals, 2u);
    EXPECT_FALSE(stopped.cached);
    EXPECT_EQ(stopped.items.at(after).find(",after,"), std::string::npos);
    EXPECT_EQ(stopped.items.at(test::PatchedItemName(100)).find(",walked_0,"), std::string::npos);
    EXPECT_LT(stopped.selection, whole.selection);
}

}  // namespace
}  // namespace capsdb
