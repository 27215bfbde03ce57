/*
 * Converts text between UTF-16 and narrow encodings. The thread and process ANSI code pages and
 * any chosen code page go through the platform conversion calls; UTF-8 uses its own encoder and
 * decoder. The code-page forms make two calls: one with no buffer to get the size with the
 * terminator, then one into a zero-filled buffer of that size. Passing -1 as the length makes each
 * conversion stop at the input's first NUL. For that reason AnsiLength converts the parts between
 * NULs one at a time, and TrimToAnsiLength builds on it with a binary search over prefix lengths.
 * Failures answer an empty text or 0.
 */
#include "capsdb/common/text_conversions.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "capsdb/platform/code_page.h"

namespace capsdb {
namespace {

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The two-call conversion to narrow text used by the thread and code-page
// forms: the size (NUL included), a zero-filled buffer of that size, the text
// up to the buffer's first NUL.
std::string WideToCodePageBuffered(std::uint32_t codePage, std::u16string_view text) {
    // The owned copy supplies the terminator that the -1 length needs; a string_view need not have
    // one.
    const std::u16string input(text);
    int size = platform::WideToMultiByte(codePage, input.c_str(), -1, nullptr, 0);
    if (size <= 0) return {};
    std::vector<char> buffer(static_cast<std::size_t>(size), '\0');
    if (platform::WideToMultiByte(codePage, input.c_str(), -1, buffer.data(), buffer.size()) == 0) {
        return {};
    }
    // strnlen keeps the scan inside the buffer even if the buffer holds no NUL.
    return std::string(buffer.data(), ::strnlen(buffer.data(), buffer.size()));
}

std::u16string CodePageToWideBuffered(std::uint32_t codePage, std::string_view text) {
    const std::string input(text);
    int size = platform::MultiByteToWide(codePage, input.c_str(), -1, nullptr, 0);
    if (size <= 0) return {};
    std::vector<char16_t> buffer(static_cast<std::size_t>(size), u'\0');
    if (platform::MultiByteToWide(codePage, input.c_str(), -1, buffer.data(), buffer.size()) == 0) {
        return {};
    }
    std::size_t length = 0;
    while (length < buffer.size() && buffer[length] != 0) ++length;
    return std::u16string(buffer.data(), length);
}

}  // namespace

// ---- Code-page conversions -------------------------------------------------

std::string WideToThreadCodePage(std::u16string_view text) {
    return WideToCodePageBuffered(platform::kThreadAnsiCodePage, text);
}

std::u16string ThreadCodePageToWide(std::string_view text) {
    return CodePageToWideBuffered(platform::kThreadAnsiCodePage, text);
}

std::u16string CodePageToWide(std::string_view text, std::uint32_t codePage) {
    return CodePageToWideBuffered(codePage, text);
}

std::u16string AnsiToWide(std::string_view text) {
    try {
        if (text.empty()) return {};
        const std::string input(text);
        int size = platform::MultiByteToWide(platform::kProcessAnsiCodePage, input.c_str(), -1,
                                             nullptr, 0);
        if (size <= 0) return {};
        std::vector<char16_t> buffer(static_cast<std::size_t>(size), u'\0');
        if (platform::MultiByteToWide(platform::kProcessAnsiCodePage, input.c_str(), -1,
                                      buffer.data(), buffer.size()) == 0) {
            return {};
        }
        // Drops the final unit, which is the terminator counted in the size because the length was
        // -1.
        return std::u16string(buffer.data(), buffer.size() - 1);
    } catch (...) {
        return {};
    }
}

std::string WideToAnsi(std::u16string_view text) {
    try {
        if (text.empty()) return {};
        const std::u16string input(text);
        int size = platform::WideToMultiByte(platform::kProcessAnsiCodePage, input.c_str(), -1,
                                             nullptr, 0);
        if (size <= 0) return {};
        std::vector<char> buffer(static_cast<std::size_t>(size), '\0');
        if (platform::WideToMultiByte(platform::kProcessAnsiCodePage, input.c_str(), -1,
                                      buffer.data(), buffer.size()) == 0) {
            return {};
        }
        return std::string(buffer.data(), buffer.size() - 1);
    } catch (...) {
        return {};
    }
}

std::u16string Utf8ToWide(std::string_view text) {
    try {
        if (text.empty()) return {};
        // The byte count is passed explicitly rather than as -1, so an embedded NUL is decoded as
        // U+0000 and no terminator is added.
        const auto byteCount = static_cast<std::ptrdiff_t>(text.size());
        // The first call only counts units; the second call fills a string of exactly that size.
        std::int32_t count = DecodeUtf8(text.data(), byteCount, nullptr, 0);
        if (count <= 0) return {};
        std::u16string result(static_cast<std::size_t>(count), u'\0');
        if (DecodeUtf8(text.data(), byteCount, result.data(), result.size()) != count) return {};
        return result;
    } catch (...) {
        return {};
    }
}

std::string WideToUtf8(std::u16string_view text) {
    try {
        std::string result;
        // EncodeUtf8 leaves result untouched when it meets an unpaired surrogate, so such text
        // also answers empty.
        if (text.empty()) return result;
        EncodeUtf8(text, result);
        return result;
    } catch (...) {
        return {};
    }
}

std::int32_t DecodeUtf8(const char* input, std::ptrdiff_t byteCount, char16_t* output,
                        std::size_t capacity) {
    // A capacity of 0 is the counting mode, whatever output holds; a nonzero capacity with no
    // output is refused.
    if (output == nullptr && capacity != 0) return 0;
    if (input == nullptr || byteCount < -1) return 0;
    // With -1 the input is NUL-terminated, and that NUL is decoded too, so the count includes it.
    std::size_t length =
        byteCount == -1 ? std::strlen(input) + 1 : static_cast<std::size_t>(byteCount);
    if (length > static_cast<std::size_t>(INT32_MAX)) return 0;

    std::vector<char16_t> units;
    try {
        // One unit per byte is always enough: every sequence gives at most as many units as it has
        // bytes, and a 4-byte sequence gives 2 units.
        units.reserve(length);
    } catch (...) {
        return 0;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(input);
    auto isTrail = [](unsigned char byte) { return byte >= 0x80 && byte <= 0xBF; };
    std::size_t i = 0;
    while (i < length) {
        const unsigned char lead = bytes[i];
        // The number of bytes that follow the lead byte.
        const std::size_t left = length - i - 1;
        if (lead <= 0x7F) {
            units.push_back(lead);
            i += 1;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            // Lead bytes C0 and C1 are excluded because they could only encode ASCII in an
            // overlong form.
            if (left < 1 || !isTrail(bytes[i + 1])) return 0;
            // For example, C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
            units.push_back(static_cast<char16_t>(((lead & 0x1F) << 6) | (bytes[i + 1] & 0x3F)));
            i += 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            if (left < 2 || !isTrail(bytes[i + 1]) || !isTrail(bytes[i + 2])) return 0;
            if (lead == 0xE0 && bytes[i + 1] < 0xA0) return 0;   // overlong
            if (lead == 0xED && bytes[i + 1] >= 0xA0) return 0;  // surrogate code point
            units.push_back(static_cast<char16_t>(
                ((lead & 0x0F) << 12) | ((bytes[i + 1] & 0x3F) << 6) | (bytes[i + 2] & 0x3F)));
            i += 3;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            if (left < 3 || !isTrail(bytes[i + 1]) || !isTrail(bytes[i + 2]) ||
                !isTrail(bytes[i + 3])) {
                return 0;
            }
            if (lead == 0xF0 && bytes[i + 1] < 0x90) return 0;   // overlong
            if (lead == 0xF4 && bytes[i + 1] >= 0x90) return 0;  // above U+10FFFF
            const std::uint32_t codePoint = ((lead & 0x07u) << 18) |
                                            ((bytes[i + 1] & 0x3Fu) << 12) |
                                            ((bytes[i + 2] & 0x3Fu) << 6) | (bytes[i + 3] & 0x3Fu);
            // Splits the code point into a surrogate pair. For example, U+1F600 minus 0x10000 is
            // 0xF600, which gives D83D and DE00.
            units.push_back(static_cast<char16_t>(0xD800 + ((codePoint - 0x10000) >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + ((codePoint - 0x10000) & 0x3FF)));
            i += 4;
        } else {
            // Continuation bytes, C0 and C1 (overlong two-byte forms), F5 and above.
            return 0;
        }
    }
    if (units.size() > static_cast<std::size_t>(INT32_MAX)) return 0;
    // Counting mode returns the number of units needed without writing anything.
    if (capacity == 0) return static_cast<std::int32_t>(units.size());
    // Output is written only here, after the whole input has decoded, so an invalid byte or too
    // small a capacity gives 0 and leaves output untouched.
    if (capacity < units.size()) return 0;
    std::copy(units.begin(), units.end(), output);
    return static_cast<std::int32_t>(units.size());
}

void EncodeUtf8(std::u16string_view text, std::string& output) {
    // Empty text leaves output untouched rather than clearing it.
    if (text.empty()) return;
    std::string bytes;
    try {
        // Three bytes per unit is the most ever needed: a unit in the basic plane takes at most 3
        // bytes, and a pair of 2 units takes 4.
        bytes.reserve(text.size() * 3);
    } catch (...) {
        return;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (unit <= 0x7F) {
            bytes.push_back(static_cast<char>(unit));
        } else if (unit <= 0x7FF) {
            // For example, U+00E9 gives C3 A9.
            bytes.push_back(static_cast<char>(0xC0 | (unit >> 6)));
            bytes.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
        } else if (IsHighSurrogate(unit)) {
            // A high surrogate without a low one after it ends the call with output unchanged.
            if (i + 1 >= text.size() || !IsLowSurrogate(text[i + 1])) return;
            // For example, D83D DE00 gives 0x1F600, written as F0 9F 98 80.
            const std::uint32_t codePoint = 0x10000 +
                                            ((static_cast<std::uint32_t>(unit) - 0xD800) << 10) +
                                            (text[i + 1] - 0xDC00);
            bytes.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
            bytes.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
            bytes.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
            bytes.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
            ++i;
        } else if (IsLowSurrogate(unit)) {
            // A low surrogate with no high one before it also ends the call with output unchanged.
            return;
        } else {
            bytes.push_back(static_cast<char>(0xE0 | (unit >> 12)));
            bytes.push_back(static_cast<char>(0x80 | ((unit >> 6) & 0x3F)));
            bytes.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
        }
    }
    // Replaces what output held, and only once every unit has been encoded, so output is all or
    // nothing.
    output.swap(bytes);
}

// ---- ANSI byte lengths -----------------------------------------------------

std::size_t AnsiLength(std::u16string_view text) {
    try {
        std::size_t length = 0;
        for (;;) {
            // WideToAnsi converts only up to a NUL, so the text is measured part by part, with one
            // byte counted for each NUL. In a single-byte code page, "ab\0c" gives 2 + 1 + 1 = 4.
            const std::size_t nul = text.find(u'\0');
            const std::u16string_view part = text.substr(0, nul);
            if (!part.empty()) {
                const std::size_t converted = WideToAnsi(part).size();
                // A part that converts to nothing fails the whole measure, which answers 0.
                if (converted == 0) return 0;
                length += converted;
            }
            if (nul == std::u16string_view::npos) return length;
            length += 1;  // the NUL byte itself
            text.remove_prefix(nul + 1);
        }
    } catch (...) {
        return 0;
    }
}

std::int64_t TrimToAnsiLength(std::u16string& text, std::uint32_t byteLimit) {
    try {
        const std::size_t original = text.size();
        auto fits = [&](std::size_t length) {
            return AnsiLength(std::u16string_view(text).substr(0, length)) <= byteLimit;
        };
        // Text that already fits is left as it is, and nothing is reported removed.
        if (fits(original)) return 0;
        // The ANSI length never shrinks as units are added, so the longest prefix
        // that fits is the one that removing units from the end reaches first.
        std::size_t low = 0;          // fits: an empty text always does
        std::size_t high = original;  // does not fit
        // The loop keeps low fitting and high not fitting, and ends with high equal to low + 1.
        // Each probe converts its prefix anew.
        while (high - low > 1) {
            const std::size_t middle = low + (high - low) / 2;
            if (fits(middle)) {
                low = middle;
            } else {
                high = middle;
            }
        }
        // A surrogate pair goes as a whole: never keep its first half alone.
        if (low > 0 && IsHighSurrogate(text[low - 1]) && IsLowSurrogate(text[low])) --low;
        text.resize(low);
        // Returns the number of units removed: a 10-unit text of which 7 fit gives 3.
        return static_cast<std::int64_t>(original - low);
    } catch (...) {
        return 0;
    }
}

}  // namespace capsdb
