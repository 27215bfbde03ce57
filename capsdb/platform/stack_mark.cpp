#include "capsdb/platform/stack_mark.h"

namespace capsdb::platform {
namespace {

// The frame address of the outermost mark on this thread; 0 for none.
thread_local std::uintptr_t tMark = 0;

}  // namespace

const char* StackExhausted::what() const noexcept { return "nested too deep for the stack"; }

StackLimit StackLimit::OfThread() noexcept {
    const std::uintptr_t mark = tMark;
    // The stack grows down: the floor lies the budget below the mark.
    return StackLimit(mark > kStackBudget ? mark - kStackBudget : 0);
}

void StackLimit::Exhausted() { throw StackExhausted{}; }

StackMark::StackMark() noexcept {
    if (tMark != 0) return;
    tMark = FrameAddress();
    set_ = true;
}

StackMark::~StackMark() {
    if (set_) tMark = 0;
}

std::size_t StackMark::Used() noexcept {
    const std::uintptr_t mark = tMark;
    const std::uintptr_t here = FrameAddress();
    return mark > here ? mark - here : 0;
}

}  // namespace capsdb::platform
