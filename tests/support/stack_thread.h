#pragma once
// Running a test's work on a thread of a given stack, as a host whose
// threads have small stacks runs the module.
#include <cstddef>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

#include "capsdb/platform/stack_mark.h"

namespace capsdb::test {

// The stack of the threads the module runs on, scaled as the module's
// stack budget is for builds of larger frames (sanitizers, no
// optimisation).
inline constexpr std::size_t kModuleThreadStack = platform::kStackFrameScale * 128 * 1024;

// Runs `run` on a new thread whose stack holds `bytes`, below a page that
// no access may reach (an overflow stops the process, never passes
// unseen), and answers the deepest stack it used below the thread
// function's own frame.
std::size_t RunOnStack(std::size_t bytes, const std::function<void()>& run);

// Runs `run` as RunOnStack does, without reading the stack afterwards: for
// tests that valgrind runs too, which takes a finished thread's stack for
// memory no one may read.
void RunOnStackUnmeasured(std::size_t bytes, const std::function<void()>& run);

// Runs `run` below about `bytes` of frames of its own (1 KB a level), as a
// caller deep in a recursion of its own would.
void RunBelowFrames(std::size_t bytes, const std::function<void()>& run);

// What `make` answers, made on a thread of `bytes` of stack.
template <typename Make>
std::invoke_result_t<Make> OnStack(std::size_t bytes, Make&& make) {
    std::optional<std::invoke_result_t<Make>> made;
    RunOnStack(bytes, [&] { made.emplace(make()); });
    return std::move(*made);
}

}  // namespace capsdb::test
