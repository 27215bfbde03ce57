// The mark of a thread's stack and the budget below it.
#include "capsdb/platform/stack_mark.h"

#include <gtest/gtest.h>

#include <cstddef>

#include "tests/support/stack_thread.h"

namespace capsdb::platform {
namespace {

struct Passed {
    int levels = -1;        // levels of about 1 KB each until the limit was passed
    std::size_t used = 0;   // the stack used below the mark there
};

// Calls itself, each level keeping about 1 KB, until the limit is passed
// (at most `most` levels).
// (Not instrumented: AddressSanitizer would keep the array of each frame
// apart from the thread's stack.)
[[gnu::noinline]] __attribute__((no_sanitize("address"))) Passed UntilPassed(const StackLimit& limit, int level,
                                                                             int most) {
    volatile char frame[1024];
    frame[0] = 0;
    // The whole array kept in the frame.
    asm volatile("" : : "r"(frame) : "memory");
    Passed answer;
    if (limit.Passed()) answer = Passed{level, StackMark::Used()};
    else if (level < most) answer = UntilPassed(limit, level + 1, most);
    frame[1] = frame[0];
    return answer;
}

TEST(StackMark, MeasuresFromTheOutermostMarkOfTheThread) {
    test::RunOnStack(4 * kStackBudget, [] {
        // No mark: nothing measured, no limit.
        EXPECT_EQ(StackMark::Used(), 0u);
        test::RunBelowFrames(8 * 1024, [] { EXPECT_FALSE(StackLimit::OfThread().Passed()); });
        {
            const StackMark outer;
            const std::size_t top = StackMark::Used();
            test::RunBelowFrames(16 * 1024, [&] {
                // An inner mark leaves the outer one in place.
                const StackMark inner;
                EXPECT_GE(StackMark::Used(), top + 16 * 1024);
                EXPECT_LT(StackMark::Used(), top + kStackFrameScale * 16 * 2048);
            });
            EXPECT_LT(StackMark::Used(), 1024u * kStackFrameScale);
        }
        // The outer mark gone, none is left.
        EXPECT_EQ(StackMark::Used(), 0u);
    });
}

TEST(StackMark, TheLimitIsPassedOnceTheBudgetIsUsed) {
    test::RunOnStack(4 * kStackBudget, [] {
        const StackMark mark;
        const Passed passed = UntilPassed(mark.Limit(), 0, static_cast<int>(3 * kStackBudget / 1024));
        ASSERT_GT(passed.levels, 0);
        // Passed once past the budget, within a level of it.
        EXPECT_GT(passed.used, kStackBudget);
        EXPECT_LE(passed.used, kStackBudget + kStackFrameScale * 2048);
        bool thrown = false;
        test::RunBelowFrames(passed.used + 2048, [&] {
            try {
                mark.Limit().Check();
            } catch (const StackExhausted&) {
                thrown = true;
            }
        });
        EXPECT_TRUE(thrown);
        EXPECT_NO_THROW(mark.Limit().Check());
    });
}

}  // namespace
}  // namespace capsdb::platform
