#pragma once
// How much of its thread's stack the module has used, measured from a mark
// set where the module was entered, so that every recursion over input
// (nested paths, deep documents, archives) stops at a budget of stack
// rather than at a count: whatever route a deep input takes, it is refused
// before the thread's stack runs out.
//
// The module runs on threads of 128 KB of stack. The exported entry points
// mark the stack where they start; a reader, evaluator or walk that starts
// with no mark set (an internal caller, a test) sets its own, so that the
// budget always holds from the outermost call of the module on the thread.
// A recursion keeps a StackLimit and asks it at each level whether its
// frame now lies deeper than the budget below the mark; past it, the work
// is refused as too deep, never run into the end of the stack.
#include <cstddef>
#include <cstdint>
#include <exception>

namespace capsdb::platform {

// How much larger the frames of this build are than those of an optimised
// build without sanitizers, for which the budget below is set:
// AddressSanitizer puts zones of its own around every local of a frame, and
// an unoptimised build keeps every temporary. A build of larger frames
// needs a larger stack for the same input (its tests run on stacks scaled
// the same).
#if defined(__SANITIZE_ADDRESS__)
inline constexpr std::size_t kStackFrameScale = 8;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr std::size_t kStackFrameScale = 8;
#elif defined(__OPTIMIZE__)
inline constexpr std::size_t kStackFrameScale = 1;
#else
inline constexpr std::size_t kStackFrameScale = 4;
#endif
#elif defined(__OPTIMIZE__)
inline constexpr std::size_t kStackFrameScale = 1;
#else
inline constexpr std::size_t kStackFrameScale = 4;
#endif

// The stack below the mark that the module may use before a recursion over
// input refuses what it is working on: half of the 128 KB thread the module
// needs, the other half left for the host's own frames above the entry
// point and for the frames of libxml2, zlib and the C library below the
// last check.
inline constexpr std::size_t kStackBudget = kStackFrameScale * 64 * 1024;

// Thrown by StackLimit::Check past the budget; each reader or walk that
// checks catches it where it refuses its input.
struct StackExhausted final : std::exception {
    const char* what() const noexcept override;
};

// The address of the calling function's frame.
[[gnu::always_inline]] inline std::uintptr_t FrameAddress() noexcept {
    return reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
}

// The lowest frame address a recursion may reach on the calling thread.
class StackLimit {
public:
    // The limit of the thread's mark; none (never passed) when no mark is
    // set.
    static StackLimit OfThread() noexcept;

    // True once the caller's frame lies past the budget below the mark.
    [[gnu::always_inline]] bool Passed() const noexcept { return FrameAddress() < floor_; }
    // Throws StackExhausted when Passed.
    [[gnu::always_inline]] void Check() const {
        if (Passed()) Exhausted();
    }

private:
    explicit StackLimit(std::uintptr_t floor) : floor_(floor) {}
    [[noreturn, gnu::noinline]] static void Exhausted();
    std::uintptr_t floor_;
};

// Sets the calling thread's mark at the caller's frame for its lifetime,
// unless a mark is set already (an outer call of the module): the budget
// holds from the outermost one.
class StackMark {
public:
    [[gnu::noinline]] StackMark() noexcept;
    ~StackMark();
    StackMark(const StackMark&) = delete;
    StackMark& operator=(const StackMark&) = delete;

    // The limit of the thread's mark.
    StackLimit Limit() const noexcept { return StackLimit::OfThread(); }

    // The stack used between the thread's mark and the caller's frame
    // (0 without a mark).
    static std::size_t Used() noexcept;

private:
    bool set_ = false;
};

}  // namespace capsdb::platform
