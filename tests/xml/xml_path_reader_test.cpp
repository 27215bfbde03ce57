// The reading of path text: how deep a path may nest and how long its text
// may be, the stack its reading and its evaluation take at the deepest
// nesting read, and the memory its reading holds for the longest text read.
// The test counts the bytes the allocating operators hand out, so it
// replaces them in this test executable with counting ones.
#include <gtest/gtest.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xpath.h>
#include <malloc.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "capsdb/common/text_conversions.h"
#include "capsdb/xml/xml_path_evaluator.h"
#include "tests/support/nested_paths.h"
#include "tests/support/replaced_allocation.h"
#include "tests/support/stack_thread.h"
#include "tests/support/xml_trees.h"

// ---- Counting the bytes the reading holds ----------------------------------------

namespace {

// Counted on the thread that turned counting on only.
thread_local bool tCounting = false;
thread_local std::size_t tHeld = 0;
thread_local std::size_t tPeak = 0;

}  // namespace

void* capsdb::test::ReplacedAllocate(std::size_t size) {
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) throw std::bad_alloc();
    if (tCounting) {
        tHeld += malloc_usable_size(block);
        if (tHeld > tPeak) tPeak = tHeld;
    }
    return block;
}

void capsdb::test::ReplacedRelease(void* block) noexcept {
    if (block != nullptr && tCounting) {
        const std::size_t size = malloc_usable_size(block);
        tHeld = size > tHeld ? 0 : tHeld - size;
    }
    std::free(block);
}

namespace capsdb {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif
#if defined(__OPTIMIZE__)
constexpr bool kOptimized = true;
#else
constexpr bool kOptimized = false;
#endif
// The frames of an optimised build without sanitizers, which the stack
// figures below are for. AddressSanitizer gives every local of a frame
// zones of its own around it, and an unoptimised build keeps every
// temporary: their frames are up to ten times larger.
constexpr bool kPlainFrames = kOptimized && !kSanitized;

// The most bytes held at once by the allocations made (and not freed) while
// `run` runs on this thread.
std::size_t PeakHeldBytes(const std::function<void()>& run) {
    tHeld = 0;
    tPeak = 0;
    tCounting = true;
    run();
    tCounting = false;
    return tPeak;
}

// The stack of the threads that paths are read and evaluated on in the
// tests below.
constexpr std::size_t kSmallStack = (kPlainFrames ? 1 : 16) * 256 * 1024;
// What reading or evaluating a path at the deepest nesting read may take,
// in every nesting form (reading measured at 1 to 42 KB, evaluating at 6 to
// 47 KB: nested predicates at about 185 bytes a level the most).
constexpr std::size_t kStackGoal = 64 * 1024;

// ---- Paths nested to a given depth --------------------------------------------------

using test::NestingForm;
using test::Repeat;

const std::vector<NestingForm>& kForms = test::NestingForms();

// Elements a nested 200 deep under r: every form above selects some.
std::string NestedDocument() {
    std::string text = "<r>";
    for (int i = 0; i < 200; ++i) text += "<a>";
    for (int i = 0; i < 200; ++i) text += "</a>";
    return text + "</r>";
}

using test::Libxml2Selects;

constexpr std::size_t kLargeCap = std::size_t{1} << 40;

TEST(XmlPathReader, ReadsEveryNestingFormToItsLimitAndNoDeeper) {
    for (const NestingForm& form : kForms) {
        SCOPED_TRACE(form.name);
        EXPECT_EQ(XmlPath::Read(form.make(kMaxXPathNesting)).reading(), XmlPath::Reading::Read);
        EXPECT_EQ(XmlPath::Read(form.make(kMaxXPathNesting + 1)).reading(), XmlPath::Reading::NotEvaluated);
        EXPECT_EQ(XmlPath::Read(form.make(kMaxXPathNesting + 40)).reading(), XmlPath::Reading::NotEvaluated);
    }
}

TEST(XmlPathReader, ReadsAndEvaluatesTheDeepestPathsOnASmallStack) {
    test::Tree tree = test::ParseTree(NestedDocument());
    ASSERT_TRUE(tree);
    for (const NestingForm& form : kForms) {
        SCOPED_TRACE(form.name);
        const std::u16string text = form.make(kMaxXPathNesting);
        // Read and thrown away, then read to be evaluated.
        const std::size_t reading = test::RunOnStack(kSmallStack, [&] { XmlPath::Read(text); });
        std::optional<XmlPath> path;
        test::RunOnStack(kSmallStack, [&] { path.emplace(XmlPath::Read(text)); });
        ASSERT_EQ(path->reading(), XmlPath::Reading::Read);
        XmlPathEvaluator evaluator(tree.get());
        XmlPathEvaluator::Answer answer;
        const std::size_t evaluating =
            test::RunOnStack(kSmallStack, [&] { answer = evaluator.Select(*path, kLargeCap); });
        std::printf("%-28s stack: reading %zu, evaluating %zu bytes\n", form.name, reading, evaluating);
        if (kPlainFrames) {
            EXPECT_LE(reading, kStackGoal);
            EXPECT_LE(evaluating, kStackGoal);
        }
        const auto expected = Libxml2Selects(tree.get(), text);
        ASSERT_TRUE(expected);
        ASSERT_EQ(answer.status, XmlPathEvaluator::Answer::Status::Selected);
        EXPECT_EQ(answer.nodes, *expected);
        EXPECT_FALSE(answer.nodes.empty());
    }
}

// Text of exactly `units` units: `head`, then `unit` as often as it fits
// before `tail`, then blanks.
std::u16string Fill(std::size_t units, std::u16string head, std::u16string_view unit, std::u16string_view tail) {
    while (head.size() + unit.size() + tail.size() <= units) head += unit;
    head += tail;
    head.append(units - head.size(), u' ');
    return head;
}

// The dearest shapes for the reading's memory: many small nodes, in chains
// short enough for libxml2 to evaluate (see below).
struct TextShape {
    const char* name;
    std::u16string head;
    std::u16string unit;
    std::u16string tail;
};

const TextShape kShapes[] = {
    {"arguments", u"concat(1", u",concat(1" + Repeat(u",1", 999) + u")", u")"},
    {"steps", u"/r", u"[a" + Repeat(u"/a", 999) + u"]", u""},
    {"number predicates", u"/r", u"[a" + Repeat(u"[1]", 600) + u"]", u""},
    {"path predicates", u"/r", u"[a" + Repeat(u"[b]", 600) + u"]", u""},
    {"attribute predicates", u"/r", u"[a" + Repeat(u"[@b='c']", 200) + u"]", u""},
    {"nested arguments", u"concat(1", u",concat(1" + Repeat(u",-(-(-(1)))", 200) + u")", u")"},
    {"deep arguments", u"concat(1", u"," + Repeat(u"(", 250) + u"1" + Repeat(u")", 250), u")"},
};

// Chains of `n` of one kind, which libxml2's compiled form nests one inside
// the other.
struct Chain {
    const char* name;
    std::u16string (*make)(std::size_t n);
};

const Chain kChains[] = {
    {"arguments", [](std::size_t n) { return u"/r[concat(1" + Repeat(u",1", n - 1) + u")]"; }},
    {"steps", [](std::size_t n) { return u"/r" + Repeat(u"/self::r", n); }},
    {"predicates of a step", [](std::size_t n) { return u"/r/a" + Repeat(u"[1]", n); }},
    {"predicates of a filter", [](std::size_t n) { return u"(/r/a)" + Repeat(u"[1]", n); }},
    // Shorter chains, one inside the first place of the other.
    {"nested arguments",
     [](std::size_t n) {
         std::u16string text = u"/r[";
         for (int level = 0; level < 12; ++level) text += u"concat(";
         text += u"1";
         for (int level = 0; level < 12; ++level) text += Repeat(u",1", n / 12) + u")";
         return text + u"]";
     }},
};

TEST(XmlPathReader, RefusesPathsLibxml2GivesUpEvaluating) {
    test::Tree tree = test::ParseTree("<r><a/></r>");
    ASSERT_TRUE(tree);
    XmlPathEvaluator evaluator(tree.get());
    for (const Chain& chain : kChains) {
        for (const std::size_t n : {100, 200, 1000, 2000, 3000, 4000, 4500, 5000, 6000}) {
            SCOPED_TRACE(std::string(chain.name) + " " + std::to_string(n));
            const std::u16string text = chain.make(n);
            const XmlPath path = XmlPath::Read(text);
            const auto expected = Libxml2Selects(tree.get(), text);
            if (n <= 200) {
                // Far from libxml2's limit, and from the nesting read (a
                // filter's predicates nest it): read and answered as libxml2
                // does.
                ASSERT_EQ(path.reading(), XmlPath::Reading::Read);
            }
            if (!expected) {
                EXPECT_EQ(path.reading(), XmlPath::Reading::NotEvaluated);
            } else if (path.reading() == XmlPath::Reading::Read) {
                const XmlPathEvaluator::Answer answer = evaluator.Select(path, kLargeCap);
                ASSERT_EQ(answer.status, XmlPathEvaluator::Answer::Status::Selected);
                EXPECT_EQ(answer.nodes, *expected);
            }
        }
    }
}

TEST(XmlPathReader, ReadsTextUpToItsCeilingAndRefusesLongerText) {
    test::Tree tree = test::ParseTree("<r><a/></r>");
    ASSERT_TRUE(tree);
    XmlPathEvaluator evaluator(tree.get());
    for (const TextShape& shape : kShapes) {
        SCOPED_TRACE(shape.name);
        const std::u16string longest = Fill(kMaxXPathTextUnits, shape.head, shape.unit, shape.tail);
        EXPECT_GT(ReadXPathTokens(longest).size(), 1u);
        // Read and evaluated on a small stack, as libxml2 answers.
        std::optional<XmlPath> path;
        XmlPathEvaluator::Answer answer;
        test::RunOnStack(kSmallStack, [&] {
            path.emplace(XmlPath::Read(longest));
            answer = evaluator.Select(*path, kLargeCap);
        });
        EXPECT_EQ(path->reading(), XmlPath::Reading::Read);
        if (const auto expected = Libxml2Selects(tree.get(), longest)) {
            ASSERT_EQ(answer.status, XmlPathEvaluator::Answer::Status::Selected);
            EXPECT_EQ(answer.nodes, *expected);
        } else {
            // Not a node-set.
            EXPECT_EQ(answer.status, XmlPathEvaluator::Answer::Status::Nothing);
        }
        // One unit more is refused, never read as selecting nothing.
        const std::u16string over = longest + u" ";
        const XmlPath refused = XmlPath::Read(over);
        EXPECT_EQ(refused.reading(), XmlPath::Reading::NotEvaluated);
        EXPECT_EQ(refused.length(), over.size());
        EXPECT_EQ(evaluator.Select(refused, kLargeCap).status, XmlPathEvaluator::Answer::Status::Refused);
        // Its tokens are one that no reader of steps takes.
        const std::vector<XPathToken> tokens = ReadXPathTokens(over);
        ASSERT_EQ(tokens.size(), 1u);
        EXPECT_EQ(tokens[0].kind, XPathToken::Kind::Other);
        EXPECT_EQ(tokens[0].end, over.size());
    }
    // An ordinary path padded past the ceiling is refused too.
    std::u16string padded = u"/r/a" + std::u16string(kMaxXPathTextUnits - 4, u' ');
    EXPECT_EQ(evaluator.Select(XmlPath::Read(padded), kLargeCap).elements.size(), 1u);
    padded += u' ';
    EXPECT_EQ(evaluator.Select(XmlPath::Read(padded), kLargeCap).status, XmlPathEvaluator::Answer::Status::Refused);
}

// The bytes the reading may hold at once for each unit of its text: its
// nodes (an expression node and its shared block, about 150 bytes, for
// every two units of "1,1,1"), their lists while they grow, and the text in
// UTF-8. Measured at 60 to 95 bytes a unit for the shapes above.
constexpr std::size_t kHeldBytesPerUnit = 128;
// Of the tokens: one of 24 bytes for each unit of "((((", the list's growth
// and the text in UTF-8. Measured at 37 bytes a unit.
constexpr std::size_t kTokenBytesPerUnit = 48;

TEST(XmlPathReader, HoldsMemoryLinearInItsText) {
    for (const TextShape& shape : kShapes) {
        SCOPED_TRACE(shape.name);
        const std::u16string text = Fill(kMaxXPathTextUnits, shape.head, shape.unit, shape.tail);
        std::optional<XmlPath> path;
        const std::size_t reading = PeakHeldBytes([&] { path.emplace(XmlPath::Read(text)); });
        ASSERT_EQ(path->reading(), XmlPath::Reading::Read);
        const std::size_t tokens = PeakHeldBytes([&] { ReadXPathTokens(text); });
        std::printf("%-22s reading %zu bytes (%.1f a unit), tokens %zu (%.1f a unit)\n", shape.name, reading,
                    double(reading) / double(text.size()), tokens, double(tokens) / double(text.size()));
        EXPECT_LE(reading, kHeldBytesPerUnit * text.size());
        EXPECT_LE(tokens, kTokenBytesPerUnit * text.size());
        // Nothing is made of text over the ceiling.
        const std::u16string over = text + u" ";
        EXPECT_LE(PeakHeldBytes([&] { path.emplace(XmlPath::Read(over)); }), 64u);
    }
}

}  // namespace
}  // namespace capsdb
