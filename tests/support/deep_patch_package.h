#pragma once
// A package whose plug-in patch names a destination nested as deep as paths
// are read, over a model document whose elements nest as deep as a document
// may, for the tests of how deep patches are applied on the module's stack.
#include <string>

#include "tests/support/psd_package_builder.h"

namespace capsdb::test {

// The package: the model kPatchedModelId of a few items beside elements "a"
// nested 252 deep (with psd and model around them, as deep as a document
// loads), its inner data, the patch "plugin/m/deep.psd" whose one merge
// names `deepPath` and adds the entry "deep" to the item
// DeepPatchedItemName(), and the ordinary patch "plugin/z/after.psd" after
// it, which adds the entry "after" to that item.
PsdPackageBuilder DeepPatchPackage(const std::u16string& deepPath);

// The item both patches merge into.
std::string DeepPatchedItemName();

}  // namespace capsdb::test
