#pragma once
// Paths inside the module are UTF-16 texts joined with "/". At the boundary to
// the operating system they become native byte paths (UTF-8 on Linux).
#include <string>
#include <string_view>

namespace capsdb::platform {

// The native byte form of a UTF-16 path; empty when the text cannot be
// converted (a lone surrogate).
std::string NativePath(std::u16string_view path);

// The UTF-16 form of a native byte path.
std::u16string WidePath(std::string_view nativePath);

// folder + "/" + name, without doubling a separator that folder already ends
// with; an empty folder gives name alone.
std::u16string JoinPath(std::u16string_view folder, std::u16string_view name);

}  // namespace capsdb::platform
