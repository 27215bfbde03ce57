// Edits at the deepest nesting a document holds, and under the deepest
// destination paths, each followed by an ordinary edit, on threads of the
// stack the module runs on: each ends as it does on a large stack, the
// ordinary edit after it applied, within the module's stack budget.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "capsdb/common/text_conversions.h"
#include "capsdb/platform/stack_mark.h"
#include "capsdb/xml/xml_document.h"
#include "tests/support/nested_paths.h"
#include "tests/support/stack_thread.h"

namespace capsdb {
namespace {

constexpr std::size_t kNoLimit = static_cast<std::size_t>(-1);
constexpr std::size_t kLargeStack = platform::kStackFrameScale * 8 * 1024 * 1024;
// What an edit may take beyond the budget: the frames below the last check
// (libxml2's copy of a subtree among them).
constexpr std::size_t kBeyondBudget = platform::kStackFrameScale * 48 * 1024;
// The selection allowance of the edits.
constexpr std::size_t kSelection = std::size_t{1} << 28;

std::string Repeat(std::string_view text, std::size_t count) {
    std::string repeated;
    for (std::size_t i = 0; i < count; ++i) repeated += text;
    return repeated;
}

std::unique_ptr<XmlDocument> Load(const std::string& text) {
    return XmlDocument::CreateFromMemory(std::vector<std::uint8_t>(text.begin(), text.end()));
}

// `depth` elements d named "k" nested one in the other, the innermost
// holding `inner`.
std::string NamedChain(std::size_t depth, const std::string& inner) {
    return Repeat("<d name=\"k\">", depth) + inner + Repeat("</d>", depth);
}

// The model: a chain of 252 elements under r, as deep as a document that
// loads may nest with room for the patches' wrappers.
const std::string kModel = "<r>" + NamedChain(252, "") + "</r>";

struct DeepEdit {
    const char* name;
    std::string source;  // the patch
    std::function<void(XmlDocument& model, const XmlDocument& source)> apply;
};

std::vector<DeepEdit> DeepEdits() {
    std::vector<DeepEdit> edits;
    // Named children matched and merged one level down at a time, as deep
    // as the patch nests.
    edits.push_back({"merge of nested named elements", "<s>" + NamedChain(250, "<n/>") + "</s>",
                     [](XmlDocument& model, const XmlDocument& source) {
                         model.MergeSelected(u"/r", u"/s", source, u"name");
                     }});
    edits.push_back({"append of a deep subtree", "<s>" + NamedChain(250, "") + "</s>",
                     [](XmlDocument& model, const XmlDocument& source) {
                         model.AppendSelected(u"/r", u"/s/d", source);
                     }});
    edits.push_back({"replacement by a deep subtree", "<s>" + NamedChain(250, "") + "</s>",
                     [](XmlDocument& model, const XmlDocument& source) {
                         model.ReplaceSelected(u"/r/d", u"/s/d", source);
                     }});
    // Destinations as deep as paths are read, by the evaluator's dearest
    // route, and by the nesting forms of the reader's tests.
    edits.push_back({"destination nesting paths from the context", "<s><n/></s>",
                     [](XmlDocument& model, const XmlDocument& source) {
                         const std::u16string path = u"//d" + test::Repeat(u"[.//d", 250) + test::Repeat(u"]", 250);
                         model.AppendSelected(path, u"/s/n", source);
                     }});
    for (const test::NestingForm& form : test::NestingForms()) {
        edits.push_back({form.name, "<s><n/></s>", [&form](XmlDocument& model, const XmlDocument& source) {
                             model.AppendSelected(form.make(250), u"/s/n", source);
                         }});
    }
    return edits;
}

struct EditOutcome {
    bool kept = false;
    std::string text;  // the model after the edit and the ordinary one after it
    std::size_t stack = 0;
};

// The edit, kept or rolled back as its limits decide, then an ordinary
// merge, on a thread of `bytes` of stack.
EditOutcome EditThenOrdinary(std::size_t bytes, const DeepEdit& edit) {
    EditOutcome outcome;
    outcome.stack = test::RunOnStack(bytes, [&] {
        auto model = Load(kModel);
        auto source = Load(edit.source);
        auto ordinary = Load("<s><o name=\"after\"/></s>");
        ASSERT_TRUE(model && source && ordinary);
        model->BeginEdit(kNoLimit, kSelection);
        edit.apply(*model, *source);
        outcome.kept = !model->IsEditOverLimit();
        if (outcome.kept) model->CommitEdit();
        else model->RollBackEdit();
        model->BeginEdit(kNoLimit, kSelection);
        model->MergeSelected(u"/r", u"/s", *ordinary, u"name");
        EXPECT_FALSE(model->IsEditOverLimit());
        model->CommitEdit();
        outcome.text = model->ToXmlText();
    });
    return outcome;
}

TEST(XmlEditStack, DeepEditsEndAsOnALargeStackAndTheEditAfterThemApplies) {
    for (const DeepEdit& edit : DeepEdits()) {
        SCOPED_TRACE(edit.name);
        const EditOutcome large = EditThenOrdinary(kLargeStack, edit);
        std::printf("%-42s stack %6zu bytes, %s\n", edit.name, large.stack, large.kept ? "kept" : "refused");
        EXPECT_LE(large.stack, platform::kStackBudget + kBeyondBudget);
        EXPECT_NE(large.text.find("<o name=\"after\"/>"), std::string::npos);
        for (const std::size_t bytes : {test::kModuleThreadStack, 2 * test::kModuleThreadStack}) {
            const EditOutcome small = EditThenOrdinary(bytes, edit);
            EXPECT_EQ(small.kept, large.kept);
            EXPECT_EQ(small.text, large.text);
        }
    }
}

}  // namespace
}  // namespace capsdb
