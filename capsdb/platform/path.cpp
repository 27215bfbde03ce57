/*
 * Converts paths between the module's UTF-16 form and native UTF-8 bytes through the code-page
 * helpers, and joins UTF-16 path parts. Each conversion first asks for the needed size with a null
 * buffer, then converts into a string of exactly that size. A size of zero or less, or a second
 * result that differs from the first, answers empty.
 */
#include "capsdb/platform/path.h"

#include <string>

#include "capsdb/platform/code_page.h"

namespace capsdb::platform {
namespace {

// A high surrogate must be followed at once by a low one: D83D DE00 is a pair, but D83D alone or
// DE00 alone counts as lone.
bool HasLoneSurrogate(std::u16string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        char16_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return true;
            ++i;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::string NativePath(std::u16string_view path) {
    // Checked before converting, so such a path always answers empty rather than any converted
    // form.
    if (path.empty() || HasLoneSurrogate(path)) return {};
    const auto length = static_cast<std::ptrdiff_t>(path.size());
    int size = WideToMultiByte(kUtf8CodePage, path.data(), length, nullptr, 0);
    if (size <= 0) return {};
    std::string native(static_cast<std::size_t>(size), '\0');
    if (WideToMultiByte(kUtf8CodePage, path.data(), length, native.data(), native.size()) != size) {
        return {};
    }
    return native;
}

std::u16string WidePath(std::string_view nativePath) {
    // Empty input answers empty without calling the converter.
    if (nativePath.empty()) return {};
    const auto length = static_cast<std::ptrdiff_t>(nativePath.size());
    int size = MultiByteToWide(kUtf8CodePage, nativePath.data(), length, nullptr, 0);
    if (size <= 0) return {};
    std::u16string wide(static_cast<std::size_t>(size), u'\0');
    if (MultiByteToWide(kUtf8CodePage, nativePath.data(), length, wide.data(), wide.size()) !=
        size) {
        return {};
    }
    return wide;
}

std::u16string JoinPath(std::u16string_view folder, std::u16string_view name) {
    std::u16string joined(folder);
    // For example, "a" or "a/" with "b" both give "a/b", while an empty folder gives "b" with no
    // leading slash.
    if (!joined.empty() && joined.back() != u'/') joined.push_back(u'/');
    joined.append(name);
    return joined;
}

}  // namespace capsdb::platform
