/*
 * Converts integers to and from wide decimal text, and 32-bit fixed-point values to and from text
 * that uses the user's decimal separator. Formatting divides the value by ten once per decimal and
 * writes it in fixed notation, then swaps the first point for the separator. Parsing swaps the
 * first separator back to a point, reads a leading number with a scanner built on from_chars, then
 * scales it up and rounds it. The separator is asked for anew at each call, so a format and a
 * later parse agree only while the user's setting stays the same. Every exported function catches
 * all exceptions and answers an empty text or 0.
 */
#include "capsdb/common/number_text.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "capsdb/platform/locale.h"

namespace capsdb {
namespace {

// Decimals beyond this give no more information for a 32-bit value and would
// only make the text grow; FormatFixedPoint treats them as a failure.
constexpr std::uint32_t kMaxFormatDecimals = 1024;

// Widens one unit per char, which is correct only for ASCII; to_string and to_chars produce
// nothing else here.
std::u16string AsciiToWide(std::string_view text) {
    return std::u16string(text.begin(), text.end());
}

// Space plus the controls from tab through carriage return, the same set that isspace gives in the
// "C" locale.
bool IsCBlank(char16_t unit) { return unit == u' ' || (unit >= u'\t' && unit <= u'\r'); }

bool IsDigit(char16_t unit) { return unit >= u'0' && unit <= u'9'; }

// Reads the floating-point number at the start of text the way the C
// library's wide-text conversion to double does (decimal forms only): leading
// blanks, an optional sign, digits with an optional point and fraction, an
// optional exponent. No number reads as 0.
double ReadLeadingDouble(std::u16string_view text) {
    std::size_t i = 0;
    while (i < text.size() && IsCBlank(text[i])) ++i;

    // Holds an ASCII copy of just the accepted characters, in the form from_chars reads. The sign
    // is kept apart because from_chars rejects a leading '+'.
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
    // Becomes true at the first nonzero digit in either part. For example, "0.005" leaves
    // integerDigits at 0 and fractionZeros at 2.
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
        // A point is taken only with a digit on at least one side of it: "5." and ".5" are
        // numbers, while a lone "." is left unread and gives no digit.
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
    // Text with no digits at all, such as "-" or "abc", gives 0 without a call to from_chars.
    if (!anyDigit) return 0.0;

    long long exponent = 0;
    if (i < text.size() && (text[i] == u'e' || text[i] == u'E')) {
        std::size_t j = i + 1;
        bool exponentNegative = false;
        if (j < text.size() && (text[j] == u'+' || text[j] == u'-')) {
            exponentNegative = text[j] == u'-';
            ++j;
        }
        // The e is taken only when at least one digit follows it and its optional sign, so "2e"
        // and "2e+" read as 2 with the e left unread.
        if (j < text.size() && IsDigit(text[j])) {
            number.push_back('e');
            if (exponentNegative) number.push_back('-');
            while (j < text.size() && IsDigit(text[j])) {
                // The parsed exponent stops growing once it reaches a million, so a long run of
                // digits cannot overflow the long long; number still gets every digit.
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
    // On an out-of-range result, from_chars leaves value untouched, so the sign of the answer
    // comes from the magnitude estimate below.
    if (error == std::errc::result_out_of_range) {
        if (!significant) {
            value = 0.0;
        } else {
            // The decimal exponent of the first significant digit: "123" gives 2, and "0.001"
            // gives -(2 + 1) = -3. Adding the exponent tells overflow from underflow: "1e400"
            // gives 0 + 400, which is positive, so infinity; "1e-400" gives 0.
            long long magnitude = integerDigits > 0 ? integerDigits - 1 : -(fractionZeros + 1);
            value = magnitude + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
        }
    } else if (error != std::errc()) {
        value = 0.0;
    }
    // The sign is applied last, so "-1e400" gives negative infinity and "-0" gives -0.0.
    return negative ? -value : value;
}

}  // namespace

std::u16string IncrementNumberText(std::u16string text) {
    try {
        std::size_t i = 0;
        bool negative = false;
        if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
            negative = text[i] == u'-';
            ++i;
        }
        // An empty text or a lone sign answers empty.
        if (i == text.size()) return {};
        std::int64_t magnitude = 0;
        // The limit is 2147483648 for negative text and 2147483647 otherwise. Checking it after
        // each digit keeps magnitude small however long the text is. Leading zeros are accepted:
        // "007" gives "8".
        const std::int64_t limit = negative ? -static_cast<std::int64_t>(INT32_MIN) : INT32_MAX;
        for (; i < text.size(); ++i) {
            if (!IsDigit(text[i])) return {};
            magnitude = magnitude * 10 + (text[i] - u'0');
            if (magnitude > limit) return {};
        }
        // The 64-bit sum can hold one past INT32_MAX. "-0" gives "1".
        const std::int64_t next = (negative ? -magnitude : magnitude) + 1;
        return AsciiToWide(std::to_string(next));
    } catch (...) {
        return {};
    }
}

std::u16string IncrementDecimalString(std::u16string_view text) {
    // The number texts already read exactly this form; they answer the empty
    // text for anything else and never throw.
    try {
        // Building the owned copy is the one step here that can throw.
        return IncrementNumberText(std::u16string(text));
    } catch (...) {
        return {};
    }
}

std::u16string UnsignedToText(std::uint32_t value) { return AsciiToWide(std::to_string(value)); }

char16_t GetLocaleDecimalSeparator() {
    try {
        std::optional<std::u16string> separator = platform::QueryUserDecimalSeparator();
        if (!separator || separator->empty()) return u'.';
        // Only the first UTF-16 unit is kept; a longer separator is cut to that unit.
        return separator->front();
    } catch (...) {
        return u'.';
    }
}

std::u16string FormatFixedPoint(std::int32_t value, std::uint32_t decimals) {
    try {
        // With no decimals the double path is skipped, so the text is exact.
        if (decimals == 0) return AsciiToWide(std::to_string(value));
        if (decimals > kMaxFormatDecimals) return {};
        double scaled = value;
        // Divides ten at a time, stopping once the value reaches 0. For example, 12345 with 2
        // decimals becomes 123.45 and is written as "123.45".
        for (std::uint32_t i = 0; i < decimals && scaled != 0.0; ++i) scaled /= 10.0;
        // Room for the largest allowed number of decimals plus the sign, up to ten integer digits
        // and the point.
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
        // Only the first separator becomes a point. A '.' already in the text is read as a point
        // whatever the user's separator is.
        std::size_t separator = copy.find(GetLocaleDecimalSeparator());
        if (separator != std::u16string::npos) copy[separator] = u'.';
        double number = ReadLeadingDouble(copy);
        // Multiplies by ten once per decimal, for example "1,25" with a ',' separator and 2
        // decimals gives 125. The loop stops early at 0 or infinity, where further steps change
        // nothing.
        for (std::uint32_t i = 0; i < decimals && number != 0.0 && std::isfinite(number); ++i) {
            number *= 10.0;
        }
        // Adding or subtracting a half and then truncating rounds half away from zero: 2.5 gives 3
        // and -2.5 gives -3.
        number = number > 0.0 ? number + 0.5 : number - 0.5;
        number = std::trunc(number);
        if (std::isnan(number)) return 0;
        // Both limits are compared as doubles before the cast, so infinities and any value outside
        // the int32 range saturate instead of being converted.
        if (number >= static_cast<double>(INT32_MAX)) return INT32_MAX;
        if (number <= static_cast<double>(INT32_MIN)) return INT32_MIN;
        return static_cast<std::int32_t>(number);
    } catch (...) {
        return 0;
    }
}

}  // namespace capsdb
