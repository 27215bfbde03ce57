#pragma once
// Text for an attached debugger. By default it goes nowhere; a sink set in
// process receives every text (tests read it there).
#include <functional>
#include <string_view>

namespace capsdb::platform {

using DebugOutputSink = std::function<void(std::u16string_view text)>;

// Hands the text to the current sink, if any. Never throws.
void OutputDebugString(std::u16string_view text) noexcept;

// Replaces the sink; an empty function sends the output nowhere again.
// The sink may be called from any thread, one call at a time.
void SetDebugOutputSink(DebugOutputSink sink);

}  // namespace capsdb::platform
