#include "capsdb/common/text_conversions.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "capsdb/common/host_block.h"
#include "capsdb/platform/code_page.h"
#include "capsdb/platform/file_time.h"
#include "capsdb/platform/locale.h"

namespace capsdb {
namespace {

constexpr char16_t kCustomPaperSize[] = u"custompapersize";
constexpr char16_t kSynchroCut[] = u"synchrocut";

// Decimals beyond this give no more information for a 32-bit value and would
// only make the text grow; FormatFixedPoint treats them as a failure.
constexpr std::uint32_t kMaxFormatDecimals = 1024;

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

std::u16string AsciiToWide(std::string_view text) {
    return std::u16string(text.begin(), text.end());
}

// The two-call conversion to narrow text used by the thread and code-page
// forms: the size (NUL included), a zero-filled buffer of that size, the text
// up to the buffer's first NUL.
std::string WideToCodePageBuffered(std::uint32_t codePage, std::u16string_view text) {
    const std::u16string input(text);
    int size = platform::WideToMultiByte(codePage, input.c_str(), -1, nullptr, 0);
    if (size <= 0) return {};
    std::vector<char> buffer(static_cast<std::size_t>(size), '\0');
    if (platform::WideToMultiByte(codePage, input.c_str(), -1, buffer.data(), buffer.size()) == 0) {
        return {};
    }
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

void SplitInto(std::u16string_view text, std::u16string_view delimiter, bool dropTrailingEmpty,
               TextList& pieces) {
    if (delimiter.empty()) {
        if (!text.empty() || !dropTrailingEmpty) pieces.emplace_back(text);
        return;
    }
    std::size_t start = 0;
    for (;;) {
        std::size_t found = text.find(delimiter, start);
        if (found == std::u16string_view::npos) break;
        pieces.emplace_back(text.substr(start, found - start));
        start = found + delimiter.size();
    }
    if (start < text.size()) {
        pieces.emplace_back(text.substr(start));
    } else if (!dropTrailingEmpty) {
        pieces.emplace_back();
    }
}

bool IsCBlank(char16_t unit) { return unit == u' ' || (unit >= u'\t' && unit <= u'\r'); }

bool IsDigit(char16_t unit) { return unit >= u'0' && unit <= u'9'; }

// Reads the floating-point number at the start of text the way the C
// library's wide-text conversion to double does (decimal forms only): leading
// blanks, an optional sign, digits with an optional point and fraction, an
// optional exponent. No number reads as 0.
double ReadLeadingDouble(std::u16string_view text) {
    std::size_t i = 0;
    while (i < text.size() && IsCBlank(text[i])) ++i;

    std::string number;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    // Position of the first significant digit relative to the point, used to
    // tell overflow from underflow when the value is out of range.
    long long integerDigits = 0;  // significant digits before the point
    long long fractionZeros = 0;  // zeros after the point before a significant digit
    bool significant = false;
    bool anyDigit = false;
    while (i < text.size() && IsDigit(text[i])) {
        if (text[i] != u'0') significant = true;
        if (significant) ++integerDigits;
        number.push_back(static_cast<char>(text[i]));
        anyDigit = true;
        ++i;
    }
    if (i < text.size() && text[i] == u'.') {
        std::size_t afterPoint = i + 1;
        bool fractionDigit = afterPoint < text.size() && IsDigit(text[afterPoint]);
        if (anyDigit || fractionDigit) {
            number.push_back('.');
            i = afterPoint;
            while (i < text.size() && IsDigit(text[i])) {
                if (text[i] != u'0') significant = true;
                if (!significant) ++fractionZeros;
                number.push_back(static_cast<char>(text[i]));
                anyDigit = true;
                ++i;
            }
        }
    }
    if (!anyDigit) return 0.0;

    long long exponent = 0;
    if (i < text.size() && (text[i] == u'e' || text[i] == u'E')) {
        std::size_t j = i + 1;
        bool exponentNegative = false;
        if (j < text.size() && (text[j] == u'+' || text[j] == u'-')) {
            exponentNegative = text[j] == u'-';
            ++j;
        }
        if (j < text.size() && IsDigit(text[j])) {
            number.push_back('e');
            if (exponentNegative) number.push_back('-');
            while (j < text.size() && IsDigit(text[j])) {
                if (exponent < 1000000) exponent = exponent * 10 + (text[j] - u'0');
                number.push_back(static_cast<char>(text[j]));
                ++j;
            }
            if (exponentNegative) exponent = -exponent;
        }
    }

    double value = 0.0;
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    (void)end;
    if (error == std::errc::result_out_of_range) {
        if (!significant) {
            value = 0.0;
        } else {
            long long magnitude = integerDigits > 0 ? integerDigits - 1 : -(fractionZeros + 1);
            value = magnitude + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
        }
    } else if (error != std::errc()) {
        value = 0.0;
    }
    return negative ? -value : value;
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
        const auto byteCount = static_cast<std::ptrdiff_t>(text.size());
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
        if (text.empty()) return result;
        EncodeUtf8(text, result);
        return result;
    } catch (...) {
        return {};
    }
}

std::int32_t DecodeUtf8(const char* input, std::ptrdiff_t byteCount, char16_t* output,
                        std::size_t capacity) {
    if (output == nullptr && capacity != 0) return 0;
    if (input == nullptr || byteCount < -1) return 0;
    std::size_t length =
        byteCount == -1 ? std::strlen(input) + 1 : static_cast<std::size_t>(byteCount);
    if (length > static_cast<std::size_t>(INT32_MAX)) return 0;

    std::vector<char16_t> units;
    try {
        units.reserve(length);
    } catch (...) {
        return 0;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(input);
    auto isTrail = [](unsigned char byte) { return byte >= 0x80 && byte <= 0xBF; };
    std::size_t i = 0;
    while (i < length) {
        const unsigned char lead = bytes[i];
        const std::size_t left = length - i - 1;
        if (lead <= 0x7F) {
            units.push_back(lead);
            i += 1;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            if (left < 1 || !isTrail(bytes[i + 1])) return 0;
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
            units.push_back(static_cast<char16_t>(0xD800 + ((codePoint - 0x10000) >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + ((codePoint - 0x10000) & 0x3FF)));
            i += 4;
        } else {
            // Continuation bytes, C0 and C1 (overlong two-byte forms), F5 and above.
            return 0;
        }
    }
    if (units.size() > static_cast<std::size_t>(INT32_MAX)) return 0;
    if (capacity == 0) return static_cast<std::int32_t>(units.size());
    if (capacity < units.size()) return 0;
    std::copy(units.begin(), units.end(), output);
    return static_cast<std::int32_t>(units.size());
}

void EncodeUtf8(std::u16string_view text, std::string& output) {
    if (text.empty()) return;
    std::string bytes;
    try {
        bytes.reserve(text.size() * 3);
    } catch (...) {
        return;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (unit <= 0x7F) {
            bytes.push_back(static_cast<char>(unit));
        } else if (unit <= 0x7FF) {
            bytes.push_back(static_cast<char>(0xC0 | (unit >> 6)));
            bytes.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
        } else if (IsHighSurrogate(unit)) {
            if (i + 1 >= text.size() || !IsLowSurrogate(text[i + 1])) return;
            const std::uint32_t codePoint = 0x10000 +
                                            ((static_cast<std::uint32_t>(unit) - 0xD800) << 10) +
                                            (text[i + 1] - 0xDC00);
            bytes.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
            bytes.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
            bytes.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
            bytes.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
            ++i;
        } else if (IsLowSurrogate(unit)) {
            return;
        } else {
            bytes.push_back(static_cast<char>(0xE0 | (unit >> 12)));
            bytes.push_back(static_cast<char>(0x80 | ((unit >> 6) & 0x3F)));
            bytes.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
        }
    }
    output.swap(bytes);
}

// ---- Other text operations -------------------------------------------------

char16_t* DuplicateForHost(std::u16string_view text) {
    if (text.size() >= std::numeric_limits<std::size_t>::max() / sizeof(char16_t)) {
        throw std::bad_alloc();
    }
    void* block = AllocateHostBlock((text.size() + 1) * sizeof(char16_t));
    if (block == nullptr) throw std::bad_alloc();
    char16_t* copy = static_cast<char16_t*>(block);
    std::fill_n(copy, text.size() + 1, u'\0');
    for (std::size_t i = 0; i < text.size() && text[i] != 0; ++i) copy[i] = text[i];
    return copy;
}

bool GetFileWriteStamp(const char16_t* path, std::u16string& stamp) {
    try {
        if (path == nullptr) return false;
        std::optional<std::uint64_t> writeTime = platform::GetFileLastWriteTime(path);
        if (!writeTime) return false;
        std::u16string text = UnsignedToText(static_cast<std::uint32_t>(*writeTime >> 32));
        text += UnsignedToText(static_cast<std::uint32_t>(*writeTime & 0xFFFFFFFFu));
        stamp.swap(text);
        return true;
    } catch (...) {
        return false;
    }
}

TextList SplitText(std::u16string_view text, std::u16string_view delimiter,
                   bool dropTrailingEmpty) {
    TextList pieces;
    try {
        SplitInto(text, delimiter, dropTrailingEmpty, pieces);
    } catch (...) {
    }
    return pieces;
}

TextList SplitNonEmptyTail(std::u16string_view text, std::u16string_view delimiter) {
    TextList pieces;
    SplitInto(text, delimiter, true, pieces);
    return pieces;
}

std::u16string IncrementNumberText(std::u16string text) {
    try {
        std::size_t i = 0;
        bool negative = false;
        if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
            negative = text[i] == u'-';
            ++i;
        }
        if (i == text.size()) return {};
        std::int64_t magnitude = 0;
        const std::int64_t limit = negative ? -static_cast<std::int64_t>(INT32_MIN) : INT32_MAX;
        for (; i < text.size(); ++i) {
            if (!IsDigit(text[i])) return {};
            magnitude = magnitude * 10 + (text[i] - u'0');
            if (magnitude > limit) return {};
        }
        const std::int64_t next = (negative ? -magnitude : magnitude) + 1;
        return AsciiToWide(std::to_string(next));
    } catch (...) {
        return {};
    }
}

std::u16string UnsignedToText(std::uint32_t value) { return AsciiToWide(std::to_string(value)); }

char16_t GetLocaleDecimalSeparator() {
    try {
        std::optional<std::u16string> separator = platform::QueryUserDecimalSeparator();
        if (!separator || separator->empty()) return u'.';
        return separator->front();
    } catch (...) {
        return u'.';
    }
}

std::u16string FormatFixedPoint(std::int32_t value, std::uint32_t decimals) {
    try {
        if (decimals == 0) return AsciiToWide(std::to_string(value));
        if (decimals > kMaxFormatDecimals) return {};
        double scaled = value;
        for (std::uint32_t i = 0; i < decimals && scaled != 0.0; ++i) scaled /= 10.0;
        char buffer[kMaxFormatDecimals + 64];
        auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, scaled,
                                          std::chars_format::fixed, static_cast<int>(decimals));
        if (error != std::errc()) return {};
        std::u16string text =
            AsciiToWide(std::string_view(buffer, static_cast<std::size_t>(end - buffer)));
        std::size_t point = text.find(u'.');
        if (point != std::u16string::npos) text[point] = GetLocaleDecimalSeparator();
        return text;
    } catch (...) {
        return {};
    }
}

std::int32_t ParseFixedPoint(std::u16string_view text, std::uint32_t decimals) {
    try {
        std::u16string copy(text);
        std::size_t separator = copy.find(GetLocaleDecimalSeparator());
        if (separator != std::u16string::npos) copy[separator] = u'.';
        double number = ReadLeadingDouble(copy);
        for (std::uint32_t i = 0; i < decimals && number != 0.0 && std::isfinite(number); ++i) {
            number *= 10.0;
        }
        number = number > 0.0 ? number + 0.5 : number - 0.5;
        number = std::trunc(number);
        if (std::isnan(number)) return 0;
        if (number >= static_cast<double>(INT32_MAX)) return INT32_MAX;
        if (number <= static_cast<double>(INT32_MIN)) return INT32_MIN;
        return static_cast<std::int32_t>(number);
    } catch (...) {
        return 0;
    }
}

std::u16string LowerCase(std::u16string_view text) {
    std::u16string lower;
    try {
        lower.reserve(text.size());
        for (char16_t unit : text) {
            lower.push_back(unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit - u'A' + u'a')
                                                         : unit);
        }
    } catch (...) {
    }
    return lower;
}

std::size_t AnsiLength(std::u16string_view text) {
    try {
        std::size_t length = 0;
        for (;;) {
            const std::size_t nul = text.find(u'\0');
            const std::u16string_view part = text.substr(0, nul);
            if (!part.empty()) {
                const std::size_t converted = WideToAnsi(part).size();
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
        if (fits(original)) return 0;
        // The ANSI length never shrinks as units are added, so the longest prefix
        // that fits is the one that removing units from the end reaches first.
        std::size_t low = 0;          // fits: an empty text always does
        std::size_t high = original;  // does not fit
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
        return static_cast<std::int64_t>(original - low);
    } catch (...) {
        return 0;
    }
}

std::u16string EscapeFileName(std::u16string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::u16string escaped;
    escaped.reserve(text.size());
    for (char16_t unit : text) {
        switch (unit) {
            case u'\t':
            case u'"':
            case u'*':
            case u'/':
            case u':':
            case u'<':
            case u'>':
            case u'?':
            case u'\\':
            case u'|':
                escaped.push_back(u'_');
                escaped.push_back(static_cast<char16_t>(kHex[(unit >> 4) & 0xF]));
                escaped.push_back(static_cast<char16_t>(kHex[unit & 0xF]));
                break;
            default:
                escaped.push_back(unit);
        }
    }
    return escaped;
}

std::u16string BackslashesToSlashes(std::u16string_view text) {
    std::u16string result(text);
    for (char16_t& unit : result) {
        if (unit == u'\\') unit = u'/';
    }
    return result;
}

std::int64_t ReverseFindChar(std::u16string_view text, char16_t unit) {
    std::size_t found = text.rfind(unit);
    return found == std::u16string_view::npos ? -1 : static_cast<std::int64_t>(found);
}

bool IsCustomPaperSizeVariant(const char16_t* text) {
    if (text == nullptr) return false;
    std::u16string_view view(text);
    return view.find(kCustomPaperSize) != std::u16string_view::npos && view != kCustomPaperSize;
}

bool ContainsCustomPaperSize(const char16_t* text) {
    if (text == nullptr) return false;
    std::u16string_view view(text);
    return view == kCustomPaperSize || IsCustomPaperSizeVariant(text);
}

bool ContainsSynchroCut(const char16_t* text) {
    if (text == nullptr) return false;
    return std::u16string_view(text).find(kSynchroCut) != std::u16string_view::npos;
}

}  // namespace capsdb
