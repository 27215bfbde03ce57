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

#include "capsdb/common/text_conversions.h"
#include "capsdb/model/caps_model.h"
#include "capsdb/model/pick_one_item.h"
#include "capsdb/platform/stack_mark.h"
#include "tests/support/nested_paths.h"
#include "tests/support/patched_model_creator.h"
#include "tests/support/patched_model_package.h"
#include "tests/support/psd_package_builder.h"
#include "tests/support/stack_thread.h"

namespace capsdb {
namespace {

constexpr std::size_t kLargeStack = platform::kStackFrameScale * 8 * 1024 * 1024;
constexpr int kItems = 4;

std::string Escaped(const std::u16string& text) {
    std::string out;
    for (const char c : WideToUtf8(text)) {
        if (c == '<') out += "&lt;";
        else if (c == '&') out += "&amp;";
        else if (c == '"') out += "&quot;";
        else out += c;
    }
    return out;
}

std::string Merge(const std::string& escapedPath, const std::string& item, const std::string& entry) {
    return "<merge txpath=\"" + escapedPath + "\"><item name=\"" + item + "\"><pickone name=\"" + entry +
           "\"/></item></merge>\n";
}

std::string Patch(const std::string& merges) { return "<pluginpsd version=\"1.0\">\n" + merges + "</pluginpsd>\n"; }

std::string Plain(const std::string& item) {
    return test::StyledDestination(test::DestinationStyle::ModelAndName, item);
}

// The model document: a few items, and beside them elements "a" nested
// 252 deep (with psd and model around them, as deep as a document loads).
std::string DeepModelDocument() {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<psd version=\"1.2\">\n";
    xml += "<model id=\"" + WideToUtf8(test::kPatchedModelId) + "\">\n";
    for (int i = 0; i < kItems; ++i) {
        xml += "<item name=\"" + test::PatchedItemName(i) +
               "\" category=\"feature\" type=\"pickone\" default=\"e0\"><pickone name=\"e0\"/></item>\n";
    }
    for (int i = 0; i < 252; ++i) xml += "<a>";
    for (int i = 0; i < 252; ++i) xml += "</a>";
    return xml + "\n</model>\n</psd>\n";
}

std::string InnerDocument() {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<innerpsd version=\"1.0\">\n";
    for (int i = 0; i < kItems; ++i) {
        xml += "<item name=\"" + test::PatchedItemName(i) +
               "\"><datainfo id=\"2\" offset=\"0\" type=\"char\" size=\"1\"/><pickone "
               "name=\"e0\"><datavalue id=\"2\" value=\"0\"/></pickone></item>\n";
    }
    return xml + "</innerpsd>\n";
}

// The package: the model, a patch whose one merge names `deepPath`, and an
// ordinary patch after it.
test::PsdPackageBuilder DeepPatchPackage(const std::u16string& deepPath) {
    const std::string item = test::PatchedItemName(1);
    test::PsdPackageBuilder package;
    package.AddText(u"patched.psd", DeepModelDocument())
        .AddCheckFor(u"patched.psd")
        .AddText(u"innerdata.psd", InnerDocument())
        .AddText(u"plugin/m/deep.psd", Patch(Merge(Escaped(deepPath), item, "deep")))
        .AddText(u"plugin/z/after.psd", Patch(Merge(Plain(item), item, "after")));
    return package;
}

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
        const test::PsdPackageBuilder package = DeepPatchPackage(form.make(250));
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
