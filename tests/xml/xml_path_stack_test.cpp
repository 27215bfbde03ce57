// Paths nested as deep as is read, over a document whose elements nest
// deeper still, read and evaluated on threads of the stack the module runs
// on: each ends with the answer it gives on a large stack, and the stack it
// takes stays within the module's budget whatever route its evaluation
// takes; past the budget the path is refused.
#include <gtest/gtest.h>
#include <libxml/tree.h>

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "capsdb/platform/stack_mark.h"
#include "capsdb/xml/xml_path_evaluator.h"
#include "tests/support/nested_paths.h"
#include "tests/support/stack_thread.h"
#include "tests/support/xml_trees.h"

namespace capsdb {
namespace {

using Status = XmlPathEvaluator::Answer::Status;
using test::Repeat;

// The thread a host gives the module, twice that, and one far larger.
constexpr std::size_t kModuleStack = test::kModuleThreadStack;
constexpr std::size_t kLargeStack = platform::kStackFrameScale * 8 * 1024 * 1024;

// What a run may take beyond the budget: the frames below the last check
// of the stack (a step's walk, the functions, libxml2's and the C
// library's frames) and the thread's own.
constexpr std::size_t kBeyondBudget = platform::kStackFrameScale * 16 * 1024;

// An allowance of work that lets the deepest routes go as deep as they
// nest before it is spent (some 50 ms of evaluation).
constexpr std::size_t kCap = std::size_t{1} << 28;

// "r" holding elements "a" nested `depth` deep.
std::string ChainDocument(std::size_t depth) {
    std::string text = "<r>";
    for (std::size_t i = 0; i < depth; ++i) text += "<a>";
    for (std::size_t i = 0; i < depth; ++i) text += "</a>";
    return text + "</r>";
}

// The nesting forms of the reader's tests, and the steps the evaluator
// takes from its indexes nested in predicates, each route its own: "//a"
// (each a below a node, positions among its siblings), the descendant
// axis, and the child axis.
std::vector<test::NestingForm> Forms() {
    std::vector<test::NestingForm> forms = test::NestingForms();
    forms.push_back({"paths from the context in predicates",
                     [](std::size_t d) { return u"//a" + Repeat(u"[.//a", d) + Repeat(u"]", d); }});
    forms.push_back({"descendants in predicates",
                     [](std::size_t d) { return u"//a" + Repeat(u"[descendant::a", d) + Repeat(u"]", d); }});
    forms.push_back({"children in predicates", [](std::size_t d) { return u"//a" + Repeat(u"[a", d) + Repeat(u"]", d); }});
    forms.push_back({"positions of children in predicates",
                     [](std::size_t d) { return u"//a" + Repeat(u"[a[1]", d / 2) + Repeat(u"]", d / 2); }});
    return forms;
}

struct Outcome {
    XmlPath::Reading reading = XmlPath::Reading::NotXPath;
    Status status = Status::Nothing;
    std::vector<xmlNode*> nodes;
    std::size_t stack = 0;
};

// The path read and evaluated (by an evaluator of its own, so that each run
// does the same work) on a thread of `bytes` of stack.
Outcome ReadAndSelect(std::size_t bytes, xmlDoc* tree, const std::u16string& text) {
    Outcome outcome;
    outcome.stack = test::RunOnStack(bytes, [&] {
        const XmlPath path = XmlPath::Read(text);
        outcome.reading = path.reading();
        XmlPathEvaluator evaluator(tree);
        const XmlPathEvaluator::Answer answer = evaluator.Select(path, kCap);
        outcome.status = answer.status;
        outcome.nodes = answer.nodes;
    });
    return outcome;
}

TEST(XmlPathStack, EveryNestingFormEndsWithinTheBudgetOnTheModulesStack) {
    test::Tree tree = test::ParseTree(ChainDocument(252));
    ASSERT_TRUE(tree);
    std::size_t refused = 0;
    for (const test::NestingForm& form : Forms()) {
        for (const std::size_t depth : {std::size_t{250}, kMaxXPathNesting}) {
            SCOPED_TRACE(std::string(form.name) + " " + std::to_string(depth));
            const std::u16string text = form.make(depth);
            const Outcome large = ReadAndSelect(kLargeStack, tree.get(), text);
            ASSERT_EQ(large.reading, XmlPath::Reading::Read);
            std::printf("%-38s %3zu: stack %6zu bytes, %s\n", form.name, depth, large.stack,
                        large.status == Status::Refused ? "refused" : "answered");
            EXPECT_LE(large.stack, platform::kStackBudget + kBeyondBudget);
            if (large.status == Status::Refused) ++refused;
            else EXPECT_EQ(large.status, Status::Selected);
            for (const std::size_t bytes : {kModuleStack, 2 * kModuleStack}) {
                const Outcome small = ReadAndSelect(bytes, tree.get(), text);
                EXPECT_EQ(small.reading, large.reading);
                EXPECT_EQ(small.status, large.status);
                EXPECT_EQ(small.nodes, large.nodes);
            }
        }
    }
    // Most forms are answered: the budget refuses the dearest routes only.
    EXPECT_LT(refused, Forms().size());
}

// The budget holds from where the module was entered: a caller whose own
// frames below the entry hold most of it has a path refused that is read
// and answered from a shallow call (by the reader, and by the evaluator).
TEST(XmlPathStack, TheBudgetHoldsFromTheModulesEntry) {
    test::Tree tree = test::ParseTree(ChainDocument(252));
    ASSERT_TRUE(tree);
    // Predicates, within the budget on their own (47 KB to evaluate).
    const std::u16string text = test::NestingForms()[1].make(kMaxXPathNesting);
    test::RunOnStack(kModuleStack, [&] {
        // As an exported entry point marks it.
        const platform::StackMark entry;
        const XmlPath path = XmlPath::Read(text);
        ASSERT_EQ(path.reading(), XmlPath::Reading::Read);
        XmlPathEvaluator evaluator(tree.get());
        EXPECT_EQ(evaluator.Select(path, kCap).status, Status::Selected);
        test::RunBelowFrames(platform::kStackBudget - platform::kStackFrameScale * 4 * 1024, [&] {
            EXPECT_EQ(XmlPath::Read(text).reading(), XmlPath::Reading::NotEvaluated);
            EXPECT_EQ(evaluator.Select(path, kCap).status, Status::Refused);
        });
        EXPECT_EQ(evaluator.Select(path, kCap).status, Status::Selected);
    });
}

}  // namespace
}  // namespace capsdb
