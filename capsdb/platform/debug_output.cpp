/*
 * Passes debugger text to one process-wide sink. The sink is replaced and called under the same
 * mutex, so calls never overlap, and any exception from it is swallowed.
 */
#include "capsdb/platform/debug_output.h"

#include <mutex>
#include <utility>

namespace capsdb::platform {

namespace {

std::mutex& SinkMutex() {
    static std::mutex mutex;
    return mutex;
}

DebugOutputSink& Sink() {
    static DebugOutputSink sink;
    return sink;
}

}  // namespace

void OutputDebugString(std::u16string_view text) noexcept {
    try {
        std::lock_guard<std::mutex> lock(SinkMutex());
        if (Sink()) Sink()(text);
    } catch (...) {
        // Debugger output never fails its caller.
    }
}

void SetDebugOutputSink(DebugOutputSink sink) {
    std::lock_guard<std::mutex> lock(SinkMutex());
    Sink() = std::move(sink);
}

}  // namespace capsdb::platform
