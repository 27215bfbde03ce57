#include "tests/support/stack_thread.h"

#include <pthread.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>

namespace capsdb::test {
namespace {

constexpr unsigned char kPaint = 0xA5;

struct StackRun {
    const std::function<void()>* run;
    std::uintptr_t entry = 0;
};

void* RunThread(void* argument) {
    auto* r = static_cast<StackRun*>(argument);
    r->entry = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    (*r->run)();
    return nullptr;
}

}  // namespace

// (Not instrumented: AddressSanitizer would keep the array of each frame
// apart from the thread's stack.)
__attribute__((no_sanitize("address"))) void RunBelowFrames(std::size_t bytes,
                                                            const std::function<void()>& run) {
    volatile char frame[1024];
    frame[0] = 0;
    // The whole array kept in the frame.
    asm volatile("" : : "r"(frame) : "memory");
    if (bytes < sizeof frame) run();
    else RunBelowFrames(bytes - sizeof frame, run);
    frame[1] = frame[0];
}

namespace {

// Runs `run` on a new thread whose stack holds `bytes`, below a page that no
// access may reach; then, when `measure` is set, answers the deepest stack
// it used below the thread function's own frame (0 otherwise).
std::size_t RunOnGuardedStack(std::size_t bytes, const std::function<void()>& run, bool measure) {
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
    std::size_t used = 0;
    if (measure) {
        std::size_t lowest = 0;
        while (lowest < bytes && stack[lowest] == kPaint) ++lowest;
        const std::uintptr_t deepest = reinterpret_cast<std::uintptr_t>(stack + lowest);
        used = r.entry > deepest ? r.entry - deepest : 0;
    }
    munmap(mapped, total);
    return used;
}

}  // namespace

std::size_t RunOnStack(std::size_t bytes, const std::function<void()>& run) {
    return RunOnGuardedStack(bytes, run, true);
}

void RunOnStackUnmeasured(std::size_t bytes, const std::function<void()>& run) {
    RunOnGuardedStack(bytes, run, false);
}

}  // namespace capsdb::test
