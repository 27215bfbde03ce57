#include "capsdb/model/string_checks.h"

#include <algorithm>

#include "capsdb/common/text_conversions.h"
#include "capsdb/common/text_operations.h"

namespace capsdb {
namespace {

constexpr std::u16string_view kAlphabet = u"alphabet";
constexpr std::u16string_view kNumeric = u"numeric";
constexpr std::u16string_view kAlphanumeric = u"alphanumeric";
constexpr std::u16string_view kPrintableAscii = u"printableascii";
constexpr std::u16string_view kValidPjl = u"validpjl";
constexpr std::u16string_view kNoCheck = u"nocheck";

bool IsAsciiLetter(char16_t unit) {
    return (unit >= u'A' && unit <= u'Z') || (unit >= u'a' && unit <= u'z');
}

bool IsAsciiDigit(char16_t unit) { return unit >= u'0' && unit <= u'9'; }

// The class test of one unit under a chartype name; unknown names (the empty
// one included) and "nocheck" let every unit pass.
bool PassesClass(std::u16string_view chartype, char16_t unit) {
    if (chartype == kAlphabet) {
        return IsAsciiLetter(unit);
    }
    if (chartype == kNumeric) {
        return IsAsciiDigit(unit);
    }
    if (chartype == kAlphanumeric) {
        return IsAsciiLetter(unit) || IsAsciiDigit(unit);
    }
    if (chartype == kPrintableAscii) {
        return unit >= 0x20 && unit <= 0x7E;
    }
    if (chartype == kValidPjl) {
        const bool control = unit <= 0x1F || (unit >= 0x7F && unit <= 0x9F);
        return (!control || unit == u'\t') && unit != u'"';
    }
    return true;
}

int HexDigitValue(char16_t unit) {
    if (unit >= u'0' && unit <= u'9') {
        return unit - u'0';
    }
    if (unit >= u'a' && unit <= u'f') {
        return unit - u'a' + 10;
    }
    if (unit >= u'A' && unit <= u'F') {
        return unit - u'A' + 10;
    }
    return -1;
}

// The hexadecimal number after a "0x" prefix, up to the first other unit;
// 0 without digits or beyond the signed 32-bit range. Only its low byte is
// kept, as a signed byte.
std::int8_t ReadCode(std::u16string_view digits) {
    std::int64_t number = 0;
    for (char16_t unit : digits) {
        const int digit = HexDigitValue(unit);
        if (digit < 0) {
            break;
        }
        number = number * 16 + digit;
        if (number > INT32_MAX) {
            return 0;
        }
    }
    return static_cast<std::int8_t>(static_cast<std::uint8_t>(number & 0xFF));
}

bool HasHexPrefix(std::u16string_view piece) {
    return piece.size() >= 2 && piece[0] == u'0' && (piece[1] == u'x' || piece[1] == u'X');
}

// A code is compared with a unit after widening its signed byte: a negative
// code never equals a unit.
bool ListHas(const std::vector<std::int8_t>& codes, char16_t unit) {
    return std::any_of(codes.begin(), codes.end(), [unit](std::int8_t code) {
        return static_cast<std::int32_t>(code) == static_cast<std::int32_t>(unit);
    });
}

struct CharSpec {
    std::u16string chartype;
    std::vector<std::int8_t> allowed;
    std::vector<std::int8_t> forbidden;

    // Forbidden codes fail, allowed codes pass, other units by their class
    // ("nocheck" lets every unit pass the class test).
    bool Passes(char16_t unit) const {
        if (ListHas(forbidden, unit)) {
            return false;
        }
        if (ListHas(allowed, unit)) {
            return true;
        }
        return PassesClass(chartype, unit);
    }
};

bool ParseSpec(std::u16string_view text, CharSpec& spec) {
    return ParseCharSpec(text, spec.chartype, spec.allowed, spec.forbidden);
}

}  // namespace

bool ParseCharSpec(std::u16string_view spec, std::u16string& chartype,
                   std::vector<std::int8_t>& allowedCodes,
                   std::vector<std::int8_t>& forbiddenCodes) {
    // ";" alone names no chartype at all; the general splitting rule would
    // give it one empty piece.
    if (spec == u";") {
        return false;
    }
    const TextList pieces = SplitNonEmptyTail(spec, u";");
    if (pieces.empty() || pieces.size() > 2) {
        return false;
    }
    chartype = pieces[0];
    allowedCodes.clear();
    forbiddenCodes.clear();
    if (pieces.size() == 1) {
        return true;
    }
    for (const std::u16string& piece : SplitNonEmptyTail(pieces[1], u",")) {
        const std::u16string_view view(piece);
        if (HasHexPrefix(view)) {
            allowedCodes.push_back(ReadCode(view.substr(2)));
        } else if (!view.empty() && view[0] == u'^' && HasHexPrefix(view.substr(1))) {
            forbiddenCodes.push_back(ReadCode(view.substr(3)));
        }
    }
    return true;
}

bool CheckStringChars(std::u16string_view spec, std::u16string_view value) {
    try {
        CharSpec parsed;
        if (!ParseSpec(spec, parsed)) {
            return false;
        }
        if (value.empty() || parsed.chartype == kNoCheck) {
            return true;
        }
        return std::all_of(value.begin(), value.end(),
                           [&parsed](char16_t unit) { return parsed.Passes(unit); });
    } catch (...) {
        return false;
    }
}

std::u16string TrimToValidChars(std::u16string_view spec, std::u16string_view value) {
    try {
        CharSpec parsed;
        if (!ParseSpec(spec, parsed)) {
            return {};
        }
        // Under "nocheck" the class test lets every unit pass, but the
        // forbidden codes still end the valid part.
        const auto firstInvalid = std::find_if(
            value.begin(), value.end(), [&parsed](char16_t unit) { return !parsed.Passes(unit); });
        return std::u16string(value.begin(), firstInvalid);
    } catch (...) {
        return {};
    }
}

bool CheckStringLength(std::u16string_view value, StringLimitInfo info, bool strict) {
    try {
        const auto length = static_cast<std::uint32_t>(AnsiLength(value));
        const bool inRange = static_cast<std::uint32_t>(info.minimum) <= length &&
                             length <= static_cast<std::uint32_t>(info.maximum);
        if (inRange) {
            return true;
        }
        return length == 0 && !(info.required && strict);
    } catch (...) {
        return false;
    }
}

bool TruncateToLimit(std::u16string& value, StringLimitInfo info) {
    try {
        const auto length = static_cast<std::uint32_t>(AnsiLength(value));
        const auto maximum = static_cast<std::uint32_t>(info.maximum);
        if (static_cast<std::uint32_t>(info.minimum) <= length && length > maximum) {
            TrimToAnsiLength(value, maximum);
            return true;
        }
        return false;
    } catch (...) {
        return false;
    }
}

bool CheckStringLimit(std::u16string_view value, StringLimitInfo info, bool strict) {
    return CheckStringLength(value, info, strict) && CheckStringChars(info.chartype, value);
}

}  // namespace capsdb
