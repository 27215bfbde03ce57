#pragma once
// A main package of a real driver's size for the plug-in patches and replace
// rules: a model of many items (after two small models), inner data that
// completes every item, and plug-in patches and replace rules that name
// their destinations in the shapes real packages use.
#include <string>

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

}  // namespace capsdb::test
