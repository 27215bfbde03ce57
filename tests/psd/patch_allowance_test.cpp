// Each plug-in patch, inner-data patch and replace-rule document has a
// selection allowance of its own, sized on the document it changes: a few
// walks of it for each change it holds, and its own text. A hostile patch
// is refused at that allowance and charged what it did; the ordinary
// patches after any number of refused ones have their own allowances whole;
// patches of real walk styles over a real model fit theirs; when what the
// documents share runs out, the build fails whole rather than answer a model
// that lacks a document for what others spent; and only counted units
// decide, never the clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "capsdb/common/creation_budget.h"
#include "capsdb/common/text_conversions.h"
#include "capsdb/platform/stack_mark.h"
#include "capsdb/psd/psd_document.h"
#include "capsdb/xml/xml_path_evaluator.h"
#include "capsdb/xml/xml_path_work.h"
#include "tests/support/patched_model_creator.h"
#include "tests/support/patched_model_package.h"
#include "tests/support/psd_package_builder.h"
#include "tests/support/stack_thread.h"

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

// The selection allowance of a patch document of `changes` changes,
// `bytes` bytes and `pathUnits` units of destination paths over a document
// of `walk` units a walk, within a creation.
std::size_t PatchAllowance(std::size_t walk, std::size_t changes, std::size_t bytes,
                           std::size_t pathUnits) {
    return std::min(PatchSelectionAllowance(walk, changes, bytes, pathUnits),
                    CreationBudget::DefaultAllowance().selection / 2);
}

struct Built {
    bool built = false;
    bool exhausted = false;
    std::size_t refusals = 0;
    bool cached = false;
    test::Bytes cache;          // the model the host keeps, when cached
    std::size_t selection = 0;  // the selection units the creation took
    std::map<std::string, std::string> items;
};

class PatchAllowanceTest : public ::testing::Test {
protected:
    // A creation's build of the patched model, under a creation's budget
    // (or one of `allowance`).
    Built Build(const test::PsdPackageBuilder& package,
                const CreationBudget::Allowance& allowance = CreationBudget::DefaultAllowance()) {
        CreationBudget budget(allowance);
        const test::CreatedModel created = creator_.Create(package, budget);
        Built built;
        built.exhausted = budget.Exhausted();
        built.refusals = created.refusals;
        built.selection = budget.Taken(CreationBudget::Kind::Selection);
        built.cached = created.cached;
        built.cache = created.cache;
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
// Its path as read: "//*[count(preceding::*) > 0]".
constexpr std::size_t kHostilePathUnits = 28;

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
        // One merge of its own: two walks of the model for it and two more,
        // and one for each 8 units of its path.
        const std::size_t hostileAllowance = PatchAllowance(walk, 1, hostile.size(), kHostilePathUnits);
        ASSERT_EQ(hostileAllowance, (4 + kHostilePathUnits / 8) * walk +
                                        kPatchSelectionPerByte * hostile.size() +
                                        2 * kPatchSelectionPerChange);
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
        const std::size_t walked = built.selection - std::min(built.selection, plain.selection);
        EXPECT_LE(walked, merges * walk);
        EXPECT_LE(walked * 2, static_cast<std::size_t>(row.shape.patches) *
                                  PatchAllowance(walk, row.shape.merges, 0, 0));
    }
}

// Only counts decide, never a clock: the same package built again, on the
// same thread and on another, gives the same model, takes the same units,
// has the same refusals and leaves the same cached model, with walking
// patches that fit their allowances (the model cached) and with a hostile
// patch refused at its own allowance beside them (not cached).
TEST_F(PatchAllowanceTest, TheSamePackageBuildsTheSameWhateverTheRun) {
    test::PsdPackageBuilder package =
        test::PatchedModelPackage({300, 0, 0, test::PatchDestination::ModelAndName, 0, 0});
    std::string merges;
    for (int m = 0; m < 20; ++m) {
        const std::string item = test::PatchedItemName(100 + m);
        merges += MergeOf(test::StyledDestination(DestinationStyle::NormalizeSpace, item), item,
                          "walked_" + std::to_string(m));
    }
    const std::string after = test::PatchedItemName(250);
    package.AddText(u"plugin/b/walking.psd", PatchOf(merges))
        .AddText(u"plugin/c/after.psd",
                 PatchOf(MergeOf(test::StyledDestination(DestinationStyle::ModelAndName, after),
                                 after, "after")));
    test::PsdPackageBuilder hostile = package;
    hostile.AddText(u"plugin/a/hostile.psd", PatchOf(kHostileMerge));
    const struct {
        const char* label;
        const test::PsdPackageBuilder& package;
        bool refused;
    } rows[] = {
        {"walking patches", package, false},
        {"a hostile patch before them", hostile, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        const Built first = Build(row.package);
        ASSERT_TRUE(first.built);
        EXPECT_EQ(first.refusals > 0, row.refused);
        EXPECT_EQ(first.cached, !row.refused);
        EXPECT_NE(first.items.at(after).find(",after,"), std::string::npos);
        EXPECT_NE(first.items.at(test::PatchedItemName(100)).find(",walked_0,"), std::string::npos);
        const Built again = Build(row.package);
        Built elsewhere;
        test::RunOnStack(platform::kStackFrameScale * 1024 * 1024,
                         [&] { elsewhere = Build(row.package); });
        for (const Built* other : {&again, static_cast<const Built*>(&elsewhere)}) {
            EXPECT_TRUE(other->built);
            EXPECT_EQ(other->items, first.items);
            EXPECT_EQ(other->selection, first.selection);
            EXPECT_EQ(other->refusals, first.refusals);
            EXPECT_EQ(other->cached, first.cached);
            EXPECT_EQ(other->cache, first.cache);
        }
    }
}

// A patch that appends far more than its document held and then selects:
// the indexes its selection needs are made over what the patch appended,
// upkeep that the patch's own changes leave owing, which is its own work
// and counted against its own allowance. The patch is refused alone for it
// (what it appended undone), while the creation's shared total is far from
// spent: the ordinary patch after it applies and the model is the one
// without the appending patch, not cached. Were that upkeep paid from the
// shared total, the patch would apply.
TEST_F(PatchAllowanceTest, TheUpkeepAPatchsOwnChangesLeaveOwingIsItsOwnWork) {
    const test::PsdPackageBuilder base =
        test::PatchedModelPackage({300, 0, 0, test::PatchDestination::ModelAndName, 0, 0});
    const std::string after = test::PatchedItemName(40);
    test::PsdPackageBuilder control = base;
    control.AddText(Member("z", 0),
                    PatchOf(MergeOf(test::StyledDestination(DestinationStyle::ModelAndName, after),
                                    after, "after")));
    const Built alone = Build(control);
    ASSERT_TRUE(alone.built);
    ASSERT_EQ(alone.refusals, 0u);

    // An element of 100 children appended under each of the model's items
    // (where no "nomatch" is), then a merge into one item by its name.
    std::string appended =
        "<merge txpath=\"/psd/model[@id='Patched 1200']/item/nomatch\"><nomatch>";
    for (int c = 0; c < 100; ++c) appended += "<c/>";
    appended += "</nomatch></merge>\n";
    const std::string selected = test::PatchedItemName(10);
    test::PsdPackageBuilder package = control;
    package.AddText(Member("a", 0),
                    PatchOf(appended + MergeOf(test::StyledDestination(
                                                   DestinationStyle::ModelAndName, selected),
                                               selected, "own")));
    const Built built = Build(package);
    ASSERT_TRUE(built.built);
    EXPECT_FALSE(built.exhausted);
    EXPECT_GT(built.refusals, 0u);
    EXPECT_FALSE(built.cached);
    EXPECT_EQ(built.items, alone.items);
    EXPECT_EQ(built.items.at(selected).find(",own,"), std::string::npos);
    EXPECT_NE(built.items.at(after).find(",after,"), std::string::npos);
    EXPECT_LT(built.selection, CreationBudget::DefaultAllowance().selection / 2);
}

// Refused documents before ordinary ones, with less shared than they spend
// together: each is refused for its own allowance while the creation's total
// pays, and once the total cannot pay the build fails whole (no model,
// nothing cached), never a model without the ordinary patches. The same
// package with room in the total applies every ordinary patch. Each shared
// kind of an edit's work runs out in its row: the selections' units, the
// merges' visits and the nodes that copies add.
TEST_F(PatchAllowanceTest, ASharedTotalRunOutFailsTheBuildWhole) {
    const test::PsdPackageBuilder base =
        test::PatchedModelPackage({600, 0, 0, test::PatchDestination::ModelAndName, 0, 0});
    const std::size_t walk = WalkOf(*base.Find(u"patched.psd"));
    ASSERT_GT(walk, 0u);
    const std::string hostile = PatchOf(kHostileMerge);
    const std::size_t hostileAllowance = PatchAllowance(walk, 1, hostile.size(), kHostilePathUnits);
    // Merges into every item: each visits every item's children.
    std::string everyItem;
    for (int m = 0; m < 4; ++m)
        everyItem += MergeOf("/psd/model/item", "m" + std::to_string(m), "every_" + std::to_string(m));
    // Copies of an element of 40 children appended under every item; the
    // ordinary patches after them pay nothing of the index upkeep they leave.
    std::string wide = "<merge txpath=\"/psd/model/item/nomatch\"><nomatch>";
    for (int c = 0; c < 40; ++c) wide += "<c/>";
    wide += "</nomatch></merge>\n";

    test::PsdPackageBuilder control = base;
    for (int p = 0; p < 3; ++p) {
        const std::string item = test::PatchedItemName(20 + p);
        control.AddText(Member("z", p),
                        PatchOf(MergeOf(test::StyledDestination(DestinationStyle::ModelAndName, item),
                                        item, "ordinary_" + std::to_string(p))));
    }
    const Built alone = Build(control);
    ASSERT_TRUE(alone.built);
    ASSERT_EQ(alone.refusals, 0u);

    using Allowance = CreationBudget::Allowance;
    const struct {
        const char* label;
        std::string first;  // the documents before the ordinary ones
        int copies;
        void (*shrink)(Allowance&, std::size_t hostileAllowance);
    } rows[] = {
        {"10 hostile selections, the total paying for 6", hostile, 10,
         [](Allowance& a, std::size_t h) { a.selection = 6 * h + (std::size_t{1} << 24); }},
        {"merges into every item, the total paying for fewer", PatchOf(everyItem), 3,
         [](Allowance& a, std::size_t) { a.merge = 4000; }},
        {"copies under every item, the total paying for fewer", PatchOf(wide), 2,
         [](Allowance& a, std::size_t) { a.growth = 20000; }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        test::PsdPackageBuilder package = control;
        for (int h = 0; h < row.copies; ++h) package.AddText(Member("a", h), row.first);

        // With the creation's own total, every ordinary patch applies.
        const Built roomy = Build(package);
        ASSERT_TRUE(roomy.built);
        EXPECT_FALSE(roomy.exhausted);
        for (int p = 0; p < 3; ++p)
            EXPECT_NE(roomy.items.at(test::PatchedItemName(20 + p)).find(",ordinary_" + std::to_string(p) + ","),
                      std::string::npos);

        // With less, the build fails: no model, nothing kept.
        Allowance shrunk = CreationBudget::DefaultAllowance();
        row.shrink(shrunk, hostileAllowance);
        const Built failed = Build(package, shrunk);
        EXPECT_TRUE(failed.exhausted);
        EXPECT_FALSE(failed.built);
        EXPECT_FALSE(failed.cached);

        // The ordinary patches alone fit the smaller total.
        const Built ordinary = Build(control, shrunk);
        ASSERT_TRUE(ordinary.built);
        EXPECT_FALSE(ordinary.exhausted);
        EXPECT_EQ(ordinary.items, alone.items);
    }
}

// Many documents before ordinary ones, in the shapes hostile packages
// take, over a model of 300 items under a creation's own budget (or a
// smaller total): the build either applies every ordinary patch (each
// hostile one applied, its work linear in its text times the model, or
// refused alone for what it spent itself) or fails whole because the
// shared total ran out, never a model with an ordinary patch missing. One
// document alone never fails it: a patch of 400 merges that each walk the
// model is refused at half the total, and two such run it out. Which it is
// is fixed by the counts alone, and each row says which.
TEST_F(PatchAllowanceTest, HostileDocumentsBeforeOrdinaryOnesNeverCostThemTheirPlace) {
    const test::PsdPackageBuilder base =
        test::PatchedModelPackage({300, 0, 0, test::PatchDestination::ModelAndName, 0, 0});
    const auto ordinary = [](int p, int items) {
        std::string merges;
        for (int i = 0; i < items; ++i) {
            const std::string item = test::PatchedItemName(100 + p * items + i);
            merges += MergeOf(test::StyledDestination(DestinationStyle::ModelAndName, item), item,
                              "ordinary_" + std::to_string(p) + "_" + std::to_string(i));
        }
        return PatchOf(merges);
    };
    const std::string countAll =
        MergeOf("/psd/model[@id='Patched 1200'][count(//*[@q]) = 0]/item[@name='h0_0']", "h0_0", "h");
    std::string tenCounts;
    for (int m = 0; m < 10; ++m) tenCounts += countAll;
    const std::string farSubstring =
        MergeOf("//item[substring(concat(/, @name), 99999999) = 'x']", "x", "h");
    const std::string preceding = MergeOf("//*[count(preceding::*) = 1]", "x", "h");
    // Many merges each counting every element first, in one patch: each is
    // work linear in the model, within what the patch's text buys, but
    // together they take more than a document may.
    std::string walking;
    for (int m = 0; m < 400; ++m) {
        const std::string item = "h0_" + std::to_string(m);
        walking += MergeOf("/psd/model[@id='Patched 1200'][count(//*[@q]) = 0]/item[@name='" + item + "']",
                           item, "h");
    }
    using Allowance = CreationBudget::Allowance;
    const struct {
        const char* label;
        std::string hostile;  // one hostile patch
        int hostilePatches;
        int ordinaryPatches;
        int itemsEach;
        bool interleaved;  // each ordinary patch after a hostile one
        std::size_t selection;  // the creation's shared total; 0 for its own
        bool fails;
        // Each hostile patch is refused alone; otherwise its work, linear
        // in its text times the model, is within its allowance and it
        // applies.
        bool refused;
    } rows[] = {
        {"40 patches counting every element, then one ordinary", PatchOf(countAll), 40, 1, 20, false, 0, false,
         false},
        {"6 x (10 counting merges, then 20 ordinary items)", PatchOf(tenCounts), 6, 6, 3, true, 0, false, false},
        {"30 patches of a far substring(), then 10 ordinary", PatchOf(farSubstring), 30, 10, 2, false, 0, false,
         true},
        {"100 patches of count(preceding::*), then 3 ordinary", PatchOf(preceding), 100, 3, 10, false, 0, false,
         true},
        {"the same, with a total paying for fewer of them", PatchOf(preceding), 100, 3, 10, false,
         std::size_t{3000000000}, true, true},
        {"one patch of 400 walking merges, then 6 ordinary", PatchOf(walking), 1, 6, 3, false,
         std::size_t{3000000000}, false, true},
        {"two such patches, then 6 ordinary", PatchOf(walking), 2, 6, 3, false, std::size_t{3000000000}, true,
         true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        test::PsdPackageBuilder control = base;
        test::PsdPackageBuilder package = base;
        for (int h = 0; h < row.hostilePatches; ++h)
            package.AddText(Member(row.interleaved ? "b" : "a", 2 * h), row.hostile);
        for (int p = 0; p < row.ordinaryPatches; ++p) {
            const std::u16string member = Member("b", 2 * p + 1);
            control.AddText(member, ordinary(p, row.itemsEach));
            package.AddText(member, ordinary(p, row.itemsEach));
        }
        Allowance allowance = CreationBudget::DefaultAllowance();
        if (row.selection != 0) allowance.selection = row.selection;
        const Built alone = Build(control, allowance);
        ASSERT_TRUE(alone.built);
        ASSERT_EQ(alone.refusals, 0u);
        const Built built = Build(package, allowance);
        EXPECT_EQ(built.exhausted, row.fails);
        EXPECT_EQ(built.built, !row.fails);
        EXPECT_EQ(built.cached, built.built && built.refusals == 0);
        if (!built.built) continue;
        EXPECT_EQ(built.refusals, row.refused ? static_cast<std::size_t>(row.hostilePatches) : 0u);
        // Every ordinary merge applied, as in the build without the hostile
        // patches.
        for (int p = 0; p < row.ordinaryPatches; ++p) {
            for (int i = 0; i < row.itemsEach; ++i) {
                const std::string item = test::PatchedItemName(100 + p * row.itemsEach + i);
                const std::string entry = ",ordinary_" + std::to_string(p) + "_" + std::to_string(i) + ",";
                EXPECT_NE(built.items.at(item).find(entry), std::string::npos) << item;
                EXPECT_EQ(built.items.at(item), alone.items.at(item));
            }
        }
    }
}

// A destination past the path ceiling is refused, however long its text:
// just past the ceiling, or longer than three times it in bytes (text never
// decoded); non-ASCII text counts its UTF-16 units. A patch with one is
// refused whole and the patch after it applies. A replace rule's path past
// the ceiling has no step to take (it is skipped, and the rule after it
// applies); one at the ceiling has, and the model's path joined to it passes
// the ceiling, which refuses the rules whole.
TEST_F(PatchAllowanceTest, DestinationsPastThePathCeilingAreRefusedWhateverTheirLength) {
    const std::string after = test::PatchedItemName(40);
    const std::string afterPatch = PatchOf(
        MergeOf(test::StyledDestination(DestinationStyle::ModelAndName, after), after, "after"));
    // "/psd/model/item[@name='<filler>']" of `units` UTF-16 units in all.
    const auto longPath = [](std::size_t units, bool multiByte) {
        const std::string head = "/psd/model/item[@name='";
        const std::string tail = "']";
        std::string path = head;
        const std::size_t filler = units - head.size() - tail.size();
        for (std::size_t i = 0; i < filler; ++i) path += multiByte ? "\xE2\x82\xAC" : "a";
        return path + tail;
    };
    const std::size_t ceiling = kMaxXPathTextUnits;
    const struct {
        const char* label;
        std::size_t units;
        bool multiByte;
    } rows[] = {
        {"at the ceiling", ceiling, false},
        {"at the ceiling, three bytes a unit", ceiling, true},
        {"one unit past it", ceiling + 1, false},
        {"one unit past it, three bytes a unit", ceiling + 1, true},
        {"the rule's path one unit past it", ceiling + 9, false},
        {"4 MB", 4000000, false},
    };
    const std::string replaced = test::PatchedItemName(41);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        const std::string path = longPath(row.units, row.multiByte);
        const bool past = row.units > ceiling;
        const test::PsdPackageBuilder base =
            test::PatchedModelPackage({100, 0, 0, test::PatchDestination::ModelAndName, 0, 0});
        test::PsdPackageBuilder patched = base;
        patched.AddText(Member("a", 0), PatchOf(MergeOf(path, "long_item", "long")))
            .AddText(Member("b", 0), afterPatch);
        const Built merged = Build(patched);
        ASSERT_TRUE(merged.built);
        EXPECT_EQ(merged.refusals > 0, past);
        EXPECT_NE(merged.items.at(after).find(",after,"), std::string::npos);

        test::PsdPackageBuilder ruled = base;
        // "/x/" and the path's last step.
        const std::string step = path.substr(std::string("/psd/model/").size());
        const bool rulePast = 3 + row.units - std::string("/psd/model/").size() > ceiling;
        ruled.AddText(u"extcapsdata.psd",
                      "<extcapspsd version=\"1.0\"><replace txpath=\"/x/" + step +
                          "\"><item name=\"long_rule\"/></replace><replace txpath=\"/psd/model/item[@name='" +
                          replaced + "']\"><item name=\"" + replaced +
                          "\" type=\"pickone\"><pickone name=\"replaced\"/></item></replace></extcapspsd>\n");
        const Built rules = Build(ruled);
        ASSERT_TRUE(rules.built);
        EXPECT_EQ(rules.refusals > 0, !rulePast);
        // The rule after the long one replaces the item, whose entries are
        // then its own.
        const auto item = rules.items.find(replaced);
        const bool wasReplaced =
            item == rules.items.end() || item->second.find(",e1,") == std::string::npos;
        EXPECT_EQ(wasReplaced, rulePast);
    }
}

// A patch's own text buys it work: the edit a patch opens has the walks of
// its changes and of its paths' text, and 64 units for each byte of the
// patch, whatever the patch's size and changes, to at most half of what a
// creation's documents share.
TEST_F(PatchAllowanceTest, APatchsOwnTextBuysItsWork) {
    const test::PsdPackageBuilder base =
        test::PatchedModelPackage({50, 0, 0, test::PatchDestination::ModelAndName, 0, 0});
    const std::size_t most = CreationBudget::DefaultAllowance().selection / 2;
    const struct {
        std::size_t elements, bytes, changes, pathUnits;
    } rows[] = {{1, 0, 1, 0},           {2, 272, 1, 45},       {40, 65536, 30, 30 * 2000},
                {3, 4000000, 2, 131074}, {3, 100, 2, 4000000000}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.pathUnits);
        const std::unique_ptr<PsdDocument> model = PsdDocument::Create(*base.Find(u"patched.psd"));
        ASSERT_NE(model, nullptr);
        const std::size_t walk = model->WalkUnits();
        model->BeginPatch(row.elements, row.bytes, row.changes, row.pathUnits);
        const std::size_t own = (2 * (row.changes + 1) + row.pathUnits / 8) * walk +
                                kPatchSelectionPerByte * row.bytes +
                                (row.changes + 1) * kPatchSelectionPerChange;
        EXPECT_EQ(model->GetXmlDocument()->EditSelectionSteps(), std::min(own, most));
        EXPECT_TRUE(model->EndPatch());
    }
}

// Or-lists, and-lists, mixed lists and unions of real length, each in one
// merge of a patch between two plain merges, and replace rules that name
// their items among many names, before a plain one, over models of 1,500
// and 3,000 items: each applies, as the evaluator (which answers as
// libxml2) selects, the merges and rules around it apply too, nothing is
// refused and the model is cached. Their work grows with their terms times
// the items, which their own text pays for.
TEST_F(PatchAllowanceTest, ListsOfManyTermsApplyAsTheySelect) {
    using test::NameList;
    const struct {
        const char* label;
        NameList list;
        int terms;
    } rows[] = {
        {"an or-list of 50 names", NameList::Or, 50},
        {"an or-list of 100 names", NameList::Or, 100},
        {"an or-list of 200 names", NameList::Or, 200},
        {"an and-list of 100 names: every item but those", NameList::And, 100},
        {"a mixed list of 100 terms", NameList::Mixed, 100},
        {"a union of 100 paths", NameList::Union, 100},
        {"a union of 200 paths", NameList::Union, 200},
        {"replace rules each naming its item among 40 names", NameList::Rules, 40},
        {"replace rules each naming its item among 100 names", NameList::Rules, 100},
    };
    for (const int items : {1500, 3000}) {
        const Built control = Build(test::PatchedModelPackage({items, 0, 0, test::PatchDestination::ModelAndName, 0, 0}));
        ASSERT_TRUE(control.built);
        ASSERT_TRUE(control.cached);
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(row.label) + " over " + std::to_string(items) + " items");
            const test::NameListPackage made = test::NameListModelPackage(row.list, row.terms, items);
            const std::set<std::string> listed(made.listed.begin(), made.listed.end());
            const bool rules = row.list == NameList::Rules;
            const Built built = Build(made.package);
            ASSERT_TRUE(built.built);
            EXPECT_EQ(built.refusals, 0u);
            EXPECT_TRUE(built.cached);
            std::size_t changed = 0;
            for (const auto& [name, description] : control.items) {
                const bool isListed = listed.contains(name);
                const bool selected = row.list == NameList::And
                                          ? !isListed && name.starts_with("printer_capability_item_")
                                          : isListed;
                const auto found = built.items.find(name);
                ASSERT_NE(found, built.items.end()) << name;
                changed += selected ? 1 : 0;
                if (rules) {
                    // Each listed item, and the item of the plain rule, is
                    // replaced by the rule's item of its name.
                    if (selected || name == made.after)
                        EXPECT_TRUE(found->second.ends_with(" entries=r,")) << name << " " << found->second;
                    else
                        EXPECT_EQ(found->second, description) << name;
                    continue;
                }
                std::string expected = description;
                if (name == made.before) expected += "before,";
                if (selected) expected += "listed,";
                if (name == made.after) expected += "after,";
                EXPECT_EQ(found->second, expected) << name;
            }
            EXPECT_EQ(changed, row.list == NameList::And ? static_cast<std::size_t>(items) - listed.size()
                                                         : listed.size());
        }
    }
}

}  // namespace
}  // namespace capsdb
