#pragma once
// A main package of a real driver's size for the plug-in patches and replace
// rules: a model of many items (after two small models), inner data that
// completes every item, and plug-in patches and replace rules that name
// their destinations in the shapes real packages use.
#include <cstddef>
#include <string>
#include <vector>

#include "tests/support/psd_package_builder.h"

namespace capsdb::test {

inline constexpr char16_t kPatchedModelId[] = u"Patched 1200";

// How a merge names the item it merges into.
enum class PatchDestination {
    ModelAndName,  // /psd/model[@id='Patched 1200']/item[@name='...']
    AnyModel,      // /psd/model/item[@name='...']
    Descendant,    // //item[@name='...']
};

struct PatchedPackageShape {
    int items = 1200;
    // Plug-in patches of the model document, each of `merges` merges into
    // existing items (each adds the entry PatchedEntryName(patch, merge)),
    // and with ModelAndName one more merge that adds the item
    // AddedItemName(patch).
    int patches = 0;
    int merges = 0;
    PatchDestination destination = PatchDestination::ModelAndName;
    // Merges of a plug-in patch of the inner data, each adding the inner
    // item AddedInnerItemName(merge).
    int innerMerges = 0;
    // Replace rules, each giving ReplacedItemIndex(rule) the entries "r"
    // and "s" only.
    int replaceRules = 0;
};

std::string PatchedItemName(int index);
// The item the merge `merge` of patch `patch` merges into.
int MergedItemIndex(const PatchedPackageShape& shape, int patch, int merge);
std::string PatchedEntryName(int patch, int merge);
std::string AddedItemName(int patch);
std::string AddedInnerItemName(int merge);
int ReplacedItemIndex(const PatchedPackageShape& shape, int rule);

// The package: "patched.psd" and its check member, "innerdata.psd",
// "plugin/p<n>/patch.psd" for each patch, "plugin/inner/plugininnerdata.psd"
// and "extcapsdata.psd" when the shape has them; no model list.
PsdPackageBuilder PatchedModelPackage(const PatchedPackageShape& shape);

// How a merge of a styled package names the item it merges into.
enum class DestinationStyle {
    Descendant,      // //item[@name='x']
    And,             // /psd/model/item[@name='x' and @type='pickone']
    First,           // /psd/model/item[@name='x'][1]
    Last,            // /psd/model/item[@name='x'][last()]
    WholeLast,       // (/psd/model/item[@name='x'])[last()]
    ChildAttribute,  // /psd/model/item[@name='x'][pickone/@name='e3']
    DescendantLast,  // //item[@name='x' and @type='pickone'][last()]
    Hoisted,         // /psd/model/item[@name=/psd/model[@id='Patched 1200']/item[@name='x']/@name]
    ModelAndName,    // /psd/model[@id='Patched 1200']/item[@name='x']
    UnderModels,     // /psd/model//item[@name='x']
};

// A package of real destination styles: the large model of `items` items
// after `models - 1` other model elements (the two small ones, then others
// that hold the large model's first 100 item names), each model with
// `clones` clone ids; `patches` plug-in patches of `merges` merges each,
// the styles taken in turn, where every `addEvery`-th merge adds an item to
// the large model instead (which a later merge of the patch merges into,
// so that selections after appends find what was appended).
struct StyledPackageShape {
    int items = 1500;
    int models = 3;
    int clones = 0;
    int patches = 1;
    int merges = 100;
    int addEvery = 0;
    std::vector<DestinationStyle> styles;
};

struct StyledMerge {
    std::string item;
    std::string entry;
};

// The package, with what a build of it must show and the sizes that its
// selections cost about.
struct StyledPackage {
    PsdPackageBuilder package;
    std::vector<StyledMerge> merges;  // each must give its item the entry
    std::vector<std::string> added;   // each must hold the entries "on" and "off"
    std::size_t pathBytes = 0;        // the destination paths' text
    std::size_t elements = 0;         // the model document's elements
};

std::string StyledDestination(DestinationStyle style, const std::string& item);
StyledPackage StyledModelPackage(const StyledPackageShape& shape);

}  // namespace capsdb::test
