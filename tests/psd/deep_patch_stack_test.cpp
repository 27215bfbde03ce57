// Creations whose plug-in patches name destinations nested as deep as paths
// are read, over a model document whose elements nest as deep as a
// document may, built on threads of the stack the module runs on: each
// builds the model it builds on a large stack, and the ordinary patch after
// the deep one is applied.
#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "capsdb/model/caps_model.h"
#include "capsdb/model/pick_one_item.h"
#include "capsdb/platform/stack_mark.h"
#include "tests/support/deep_patch_package.h"
#include "tests/support/nested_paths.h"
#include "tests/support/patched_model_creator.h"
#include "tests/support/patched_model_package.h"
#include "tests/support/psd_package_builder.h"
#include "tests/support/stack_thread.h"

namespace capsdb {
namespace {

constexpr std::size_t kLargeStack = platform::kStackFrameScale * 8 * 1024 * 1024;

struct Built {
    bool model = false;
    std::map<std::string, std::string> items;
};

Built BuildOn(std::size_t bytes, const test::PsdPackageBuilder& package) {
    Built built;
    test::RunOnStack(bytes, [&] {
        test::PatchedModelCreator creator;
        const test::CreatedModel created = creator.Create(package);
        built.model = created.model != nullptr;
        if (created.model) built.items = test::DescribeItems(*created.model);
    });
    return built;
}

int Entries(const Built& built, const std::string& entry) {
    int count = 0;
    for (const auto& [name, description] : built.items) count += description.find(entry) != std::string::npos;
    return count;
}

TEST(DeepPatchStack, DeepDestinationsBuildAsOnALargeStackAndThePatchAfterApplies) {
    std::vector<test::NestingForm> forms = test::NestingForms();
    forms.push_back({"paths from the context in predicates",
                     [](std::size_t d) { return u"//a" + test::Repeat(u"[.//a", d) + test::Repeat(u"]", d); }});
    for (const test::NestingForm& form : forms) {
        SCOPED_TRACE(form.name);
        const test::PsdPackageBuilder package = test::DeepPatchPackage(form.make(250));
        const Built large = BuildOn(kLargeStack, package);
        ASSERT_TRUE(large.model);
        // The ordinary patch after the deep one is applied.
        EXPECT_EQ(Entries(large, "after"), 1);
        for (const std::size_t bytes : {test::kModuleThreadStack, 2 * test::kModuleThreadStack}) {
            const Built small = BuildOn(bytes, package);
            EXPECT_EQ(small.model, large.model);
            EXPECT_EQ(small.items, large.items);
        }
    }
}

}  // namespace
}  // namespace capsdb
