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
#include <pthread.h>
#include <sys/mman.h>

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
#include "tests/support/replaced_allocation.h"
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

// ---- Running on a stack of a given size -------------------------------------------

constexpr unsigned char kPaint = 0xA5;

struct StackRun {
    const std::function<void()>* run;
    std::uintptr_t entry = 0;
};

void* RunThread(void* argument) {
    auto* r = static_cast<StackRun*>(argument);
    volatile char here = 0;
    r->entry = reinterpret_cast<std::uintptr_t>(&here);
    (*r->run)();
    return nullptr;
}

// Runs `run` on a thread whose stack holds `bytes` (below a page that no
// access may reach, so that an overflow stops the process), and answers the
// deepest stack it used below the thread function's own frame.
std::size_t StackUsed(std::size_t bytes, const std::function<void()>& run) {
    const std::size_t page = 4096;
    const std::size_t total = bytes + page;
    void* mapped = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    auto* base = static_cast<unsigned char*>(mapped);
    mprotect(base, page, PROT_NONE);
    unsigned char* stack = base + page;
    std::memset(stack, kPaint, bytes);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstack(&attributes, stack, bytes);
    StackRun r{&run};
    pthread_t thread;
    const int started = pthread_create(&thread, &attributes, RunThread, &r);
    pthread_attr_destroy(&attributes);
    if (started != 0) {
        munmap(mapped, total);
        throw std::runtime_error("no thread");
    }
    pthread_join(thread, nullptr);
    std::size_t lowest = 0;
    while (lowest < bytes && stack[lowest] == kPaint) ++lowest;
    munmap(mapped, total);
    const std::uintptr_t deepest = reinterpret_cast<std::uintptr_t>(stack + lowest);
    return r.entry > deepest ? r.entry - deepest : 0;
}

// The stack of the threads that paths are read and evaluated on in the
// tests below.
constexpr std::size_t kSmallStack = (kPlainFrames ? 1 : 16) * 256 * 1024;
// What reading or evaluating a path at the deepest nesting read may take,
// in every nesting form (reading measured at 1 to 42 KB, evaluating at 6 to
// 47 KB: nested predicates at about 185 bytes a level the most).
constexpr std::size_t kStackGoal = 64 * 1024;

// ---- Paths nested to a given depth --------------------------------------------------

std::u16string Repeat(std::u16string_view text, std::size_t n) {
    std::u16string out;
    out.reserve(text.size() * n);
    for (std::size_t i = 0; i < n; ++i) out += text;
    return out;
}

// A path of one nesting form whose deepest expression is nested `d`
// levels: one for each parenthesis, predicate, function argument or
// operator around it.
struct NestingForm {
    const char* name;
    std::u16string (*make)(std::size_t d);
};

const NestingForm kForms[] = {
    {"parentheses", [](std::size_t d) { return Repeat(u"(", d) + u"//a" + Repeat(u")", d); }},
    {"predicates", [](std::size_t d) { return u"//a" + Repeat(u"[self::a", d) + Repeat(u"]", d); }},
    {"predicates of a filter", [](std::size_t d) { return u"(//a)" + Repeat(u"[self::a", d) + Repeat(u"]", d); }},
    // A filter's predicates one after another: each takes the filter
    // before it, as libxml2 compiles them.
    {"predicates one after another", [](std::size_t d) { return u"(//a)" + Repeat(u"[1]", d - 1); }},
    {"function arguments",
     [](std::size_t d) { return u"//a[" + Repeat(u"boolean(", d - 1) + u"a" + Repeat(u")", d - 1) + u"]"; }},
    // The predicate, "!=" and the innermost minus are three levels; each
    // "-(" two.
    {"unary minus in parentheses",
     [](std::size_t d) {
         const std::size_t m = (d - 3) / 2;
         const std::size_t p = (d - 3) % 2;
         return u"//a[" + Repeat(u"-(", m) + Repeat(u"(", p) + u"-1" + Repeat(u")", p + m) + u" != 0]";
     }},
    // "1 + 1 + 1" nests its first operand in each operator.
    {"additions", [](std::size_t d) { return u"//a[" + Repeat(u"1 + ", d - 2) + u"1 > 0]"; }},
    {"or", [](std::size_t d) { return u"//a[" + Repeat(u"a or ", d - 1) + u"a]"; }},
    {"unions", [](std::size_t d) { return Repeat(u"//a | ", d) + u"/r"; }},
    // "(e)/a": the parentheses and the step are a level each.
    {"steps after a filter",
     [](std::size_t d) {
         return Repeat(u"(", d / 2 + d % 2) + u"/r" + Repeat(u")/a", d / 2) + Repeat(u")", d % 2);
     }},
    // Each level another form.
    {"mixed",
     [](std::size_t d) {
         std::u16string open;
         std::u16string close;
         const char16_t* const opens[] = {u"(", u"self::a[", u"not(", u"1 = "};
         const char16_t* const closes[] = {u")", u"]", u")", u""};
         for (std::size_t i = 0; i + 1 < d; ++i) {
             open += opens[i % 4];
             close = closes[i % 4] + close;
         }
         return u"//a[" + open + u"a" + close + u"]";
     }},
};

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
        const std::size_t reading = StackUsed(kSmallStack, [&] { XmlPath::Read(text); });
        std::optional<XmlPath> path;
        StackUsed(kSmallStack, [&] { path.emplace(XmlPath::Read(text)); });
        ASSERT_EQ(path->reading(), XmlPath::Reading::Read);
        XmlPathEvaluator evaluator(tree.get());
        XmlPathEvaluator::Answer answer;
        const std::size_t evaluating =
            StackUsed(kSmallStack, [&] { answer = evaluator.Select(*path, kLargeCap); });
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
        StackUsed(kSmallStack, [&] {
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
