// Plug-in patches, replace rules and patches of the inner data written in
// the destination styles of real packages, over a model of 1,500 items with
// items appended between the selections: each package must build the model
// that the same package written with plain absolute paths builds, item by
// item, with nothing refused, the model cached, and selection work near
// what the paths' text costs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "capsdb/common/binary_archive.h"
#include "capsdb/common/creation_budget.h"
#include "capsdb/common/text_conversions.h"
#include "capsdb/model/caps_item.h"
#include "capsdb/model/caps_model.h"
#include "capsdb/model/model_archive.h"
#include "capsdb/xml/xml_tree_index.h"
#include "tests/support/patched_model_creator.h"
#include "tests/support/patched_model_package.h"
#include "tests/support/psd_package_builder.h"

namespace capsdb {
namespace {

using test::DestinationStyle;
using test::StyledModelPackage;
using test::StyledPackage;
using test::StyledPackageShape;

// The evaluator's units of a node visited: the bounds below are stated in
// them.
const std::size_t kNode = kXPathWorkWeights[static_cast<std::size_t>(XPathWork::Kind::Node)];
// The selection work a merge may take beyond its path's text, in node
// visits: a real destination is decided from the document's indexes, in
// microseconds, by reading index entries and testing candidates, never by a
// walk of the model (some 34,000 visits over 1,500 items).
constexpr std::size_t kVisitsPerMerge = 512;
// What indexing an element of the document may take, in node visits: the
// element and its attributes looked at, filed by name and by the value of
// the attribute the paths test.
constexpr std::size_t kVisitsPerElement = 8;
// What testing a candidate may take, in node visits, for the styles that
// test every item of a name: the item, its attribute, the text compared,
// and the few expression nodes of its predicate (a function, the
// attribute's path, a literal, a comparison), each about a third of a
// visit.
constexpr std::size_t kVisitsPerCandidate = 9;

// What a build shows of the model: each item's description by name, and the
// model's whole archive.
struct BuiltModel {
    bool built = false;
    std::size_t refusals = 0;
    bool cached = false;
    std::size_t selection = 0;  // the units of the selection budget taken
    std::map<std::string, std::string> items;
    std::vector<std::uint8_t> archive;
};

// An item as a host sees it (test::DescribeItem) and the data of its value.
std::string Describe(CapsItem& item) {
    std::ostringstream out;
    out << test::DescribeItem(item) << " data=";
    for (const DataItemRecord& data : item.GetDataItemList()) {
        out << data.number << ':' << WideToUtf8(data.type) << ':' << data.size << ':'
            << WideToUtf8(data.value) << ',';
    }
    return out.str();
}

class PatchStyleTest : public ::testing::Test {
protected:
    BuiltModel Build(const test::PsdPackageBuilder& package) {
        const test::CreatedModel created = creator_.Create(package);
        BuiltModel built;
        built.refusals = created.refusals;
        built.selection = created.selection;
        built.cached = created.cached;
        if (!created.model) return built;
        built.built = true;
        built.items = test::DescribeItems(*created.model, Describe);
        BinaryArchive archive;
        if (WriteModelArchive(*created.model, &archive)) built.archive = archive.Data();
        return built;
    }

    // The build of the plain twin of `shape`, made once for every shape
    // whose twin package is the same.
    const BuiltModel& PlainTwin(StyledPackageShape shape) {
        shape.plain = true;
        const StyledPackage twin = StyledModelPackage(shape);
        std::string key;
        for (const test::PsdPackageBuilder::Member& member : twin.package.Members()) {
            key += WideToUtf8(member.name);
            key.append(member.bytes.begin(), member.bytes.end());
        }
        const std::size_t hash = std::hash<std::string>()(key);
        auto found = twins_.find(hash);
        if (found == twins_.end()) found = twins_.emplace(hash, Build(twin.package)).first;
        return found->second;
    }

    // Compares a styled build with its twin's, item by item; the first few
    // items that differ are named.
    static void ExpectSameModel(const BuiltModel& styled, const BuiltModel& plain) {
        std::size_t differing = 0;
        std::string named;
        for (const auto& [item, description] : plain.items) {
            const auto found = styled.items.find(item);
            const std::string got = found == styled.items.end() ? "<missing>" : found->second;
            if (got == description) continue;
            if (++differing <= 5) named += "\n  " + item + ": " + got + "\n   plain: " + description;
        }
        for (const auto& [item, description] : styled.items) {
            if (!plain.items.contains(item) && ++differing <= 5)
                named += "\n  " + item + " (only in the styled build)";
        }
        EXPECT_EQ(differing, 0u) << "items that differ from the plain build:" << named;
        EXPECT_EQ(styled.items.size(), plain.items.size());
        EXPECT_TRUE(styled.archive == plain.archive) << "the model archives differ";
    }

    test::PatchedModelCreator creator_;
    std::map<std::size_t, BuiltModel> twins_;
};

bool Walks(DestinationStyle style) {
    return style == DestinationStyle::Contains || style == DestinationStyle::StartsWith ||
           style == DestinationStyle::NormalizeSpace || style == DestinationStyle::StringName ||
           style == DestinationStyle::RuleStartsWith || style == DestinationStyle::InnerStartsWith;
}

// Styles that select by a part of the name: the name chosen must be part of
// no other item's name, or the style would select more than its twin.
bool SelectsByPartOfTheName(DestinationStyle style) {
    return style == DestinationStyle::Contains || style == DestinationStyle::StartsWith ||
           style == DestinationStyle::RuleStartsWith;
}

struct StyleRow {
    const char* label;
    StyledPackageShape shape;
};

StyledPackageShape Merges(std::vector<DestinationStyle> styles, int models = 3, int clones = 0,
                          int modelsAfter = 0) {
    StyledPackageShape shape;
    shape.items = 1500;
    shape.models = models;
    shape.clones = clones;
    shape.modelsAfter = modelsAfter;
    shape.patches = 4;
    shape.merges = 150;
    shape.addEvery = 5;
    shape.styles = std::move(styles);
    shape.distinctNames = true;
    return shape;
}

StyledPackageShape Rules(int items, int rules, DestinationStyle style) {
    StyledPackageShape shape;
    shape.items = items;
    shape.patches = 0;
    shape.styles = {DestinationStyle::ModelAndName};
    shape.distinctNames = true;
    shape.replaceRules = rules;
    shape.ruleStyles = {style};
    return shape;
}

StyledPackageShape Inner(DestinationStyle style) {
    StyledPackageShape shape = Merges({DestinationStyle::ModelAndName});
    shape.patches = 1;
    shape.merges = 50;
    shape.innerMerges = 150;
    shape.innerStyles = {style};
    return shape;
}

// Each row: the package in one style and its twin in plain absolute paths.
// The selection bound of a row is its paths' text, kVisitsPerMerge for each
// merge, rule or inner merge, and kVisitsPerElement for each element of the
// model document (an index of it); the styles that test a part of a name
// (contains(), starts-with(), normalize-space()), which no index of names
// answers, may also test every item once for each merge.
TEST_F(PatchStyleTest, RealStylesBuildWhatTheirPlainTwinsBuild) {
    using S = DestinationStyle;
    const StyleRow rows[] = {
        // 1,500 items, 4 patches of 150 merges, every fifth an append.
        {"//*[@name='x']", Merges({S::AnyElement})},
        {"//item[contains(@name,'x')] (one visit per item a merge)", Merges({S::Contains})},
        {"//item[@name='x' and not(@type='string')]", Merges({S::AndNotType})},
        {"//item[@name='x']/pickone[@name='e0']/..", Merges({S::EntryParent})},
        {"explicit child::", Merges({S::ChildAxes})},
        {"self::", Merges({S::SelfStep})},
        {"/psd/descendant::", Merges({S::DescendantAxis})},
        {"/descendant::", Merges({S::RootDescendant})},
        {".. back to the item", Merges({S::ParentStep})},
        {"or", Merges({S::Or})},
        {"[position()=1]", Merges({S::PositionOne})},
        {"not()", Merges({S::Not})},
        {"starts-with() (one visit per item a merge)", Merges({S::StartsWith})},
        {"count(pickone) > 0 with the name", Merges({S::CountEntries})},
        {"string(@name)='x' (one visit per item a merge)", Merges({S::StringName})},
        {"normalize-space(@name)='x' (one visit per item a merge)", Merges({S::NormalizeSpace})},
        {"item[@name='x'][pickone[@name='e3']]", Merges({S::NestedPredicate})},
        {"/psd/model/*[@name='x']", Merges({S::ModelStar})},
        // 8 model elements with clones, the other models repeating the
        // first 100 item names.
        {"/psd/model[8]/item[...]", Merges({S::ModelPosition}, 8, 5)},
        {"(//item[...])[last()-1], one model after", Merges({S::RepeatedLastButOne}, 8, 5, 1)},
        {"(//item[...])[6] over 8 models", Merges({S::RepeatedPosition}, 8, 5)},
        {"(//item[...])[2] over 4 models", Merges({S::RepeatedPosition}, 4, 5)},
        // Replace rules' last steps: 800 items, 800 rules; 200 of "or" and
        // of starts-with().
        {"rules *[@name='x']", Rules(800, 800, S::RuleAnyElement)},
        {"rules item[@name='x'][position()=1]", Rules(800, 800, S::RulePositionOne)},
        {"rules item[@name='x'][not(@hidden)]", Rules(800, 800, S::RuleNotHidden)},
        {"200 rules item[@name='x' or @name='y']", Rules(800, 200, S::RuleOr)},
        {"200 rules item[starts-with(@name,'x')] (one visit per item a rule)",
         Rules(800, 200, S::RuleStartsWith)},
        // Inner data: 150 merges beside a patch of 50 merges of the model.
        {"inner /innerpsd/*[@name=...]", Inner(S::InnerAnyElement)},
        {"inner descendant::", Inner(S::InnerDescendant)},
        {"inner starts-with() (one visit per item a merge)", Inner(S::InnerStartsWith)},
        {"inner //item[...]/pickone[...]", Inner(S::InnerEntry)},
    };
    for (const StyleRow& row : rows) {
        SCOPED_TRACE(row.label);
        const StyledPackageShape& shape = row.shape;
        const StyledPackage styled = StyledModelPackage(shape);
        const BuiltModel& plain = PlainTwin(shape);
        // The twin is what the styled package must equal: it must build
        // whole itself.
        ASSERT_TRUE(plain.built);
        ASSERT_EQ(plain.refusals, 0u);

        // A style that selects by a part of a name selects one item only.
        for (const test::StyledMerge& merge : styled.merges) {
            if (!SelectsByPartOfTheName(merge.style)) continue;
            EXPECT_EQ(std::count_if(styled.itemNames.begin(), styled.itemNames.end(),
                                    [&](const std::string& name) {
                                        return name.find(merge.item) != std::string::npos;
                                    }),
                      1)
                << merge.item;
        }
        if (!shape.ruleStyles.empty() && SelectsByPartOfTheName(shape.ruleStyles.front())) {
            for (const std::string& item : styled.replaced) {
                EXPECT_EQ(std::count_if(styled.itemNames.begin(), styled.itemNames.end(),
                                        [&](const std::string& name) {
                                            return name.starts_with(item);
                                        }),
                          1)
                    << item;
            }
        }

        const BuiltModel built = Build(styled.package);
        ASSERT_TRUE(built.built);
        EXPECT_EQ(built.refusals, 0u);
        EXPECT_TRUE(built.cached);
        ExpectSameModel(built, plain);
        // Every merge's entry is there (the twin shows them too).
        std::size_t missing = 0;
        for (const test::StyledMerge& merge : styled.merges) {
            const auto found = built.items.find(merge.item);
            if (found == built.items.end() ||
                (found->second.find("," + merge.entry + ",") == std::string::npos &&
                 found->second.find("=" + merge.entry + ",") == std::string::npos))
                ++missing;
        }
        EXPECT_EQ(missing, 0u) << "of " << styled.merges.size() << " merges";
        // Every replaced item and every inner item added is in the model.
        std::size_t absent = 0;
        for (const std::string& item : styled.replaced) absent += !built.items.contains(item);
        for (const test::StyledMerge& inner : styled.innerAdded)
            absent += inner.entry.empty() && !built.items.contains(inner.item);
        EXPECT_EQ(absent, 0u) << "replaced or inner items missing";

        const std::size_t merges = static_cast<std::size_t>(shape.patches) *
                                       static_cast<std::size_t>(shape.merges) +
                                   static_cast<std::size_t>(shape.replaceRules) +
                                   static_cast<std::size_t>(shape.innerMerges);
        bool walks = false;
        for (DestinationStyle style : shape.styles) walks = walks || Walks(style);
        for (DestinationStyle style : shape.ruleStyles) walks = walks || Walks(style);
        for (DestinationStyle style : shape.innerStyles) walks = walks || Walks(style);
        const std::size_t text = styled.pathBytes + styled.ruleBytes + styled.innerPathBytes;
        // The inner data has some 18 elements an item, indexed once too.
        const std::size_t elements =
            styled.elements + (shape.innerMerges > 0 ? 18 * static_cast<std::size_t>(shape.items) : 0);
        const std::size_t visits =
            walks ? merges * (styled.itemNames.size() + 1) * kVisitsPerCandidate : 0;
        const std::size_t byte =
            kXPathWorkWeights[static_cast<std::size_t>(XPathWork::Kind::Text)];
        EXPECT_LE(built.selection, text * byte + kNode * (kVisitsPerMerge * merges +
                                                          kVisitsPerElement * elements + visits))
            << "text " << text << ", merges " << merges << ", elements " << elements;
    }
}

}  // namespace
}  // namespace capsdb
