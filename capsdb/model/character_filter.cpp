/*
 * Turns a character filter's text into a chartype name plus allowed and forbidden codes, and
 * judges each unit of a value against them. ParseCharSpec splits the spec. The CharacterFilter
 * constructor resolves the name to a class test and enters codes 0 to 0x7F in two bitsets. Passes
 * judges one unit: a forbidden code fails it, an allowed code passes it, and any other unit goes
 * to the class test. Check needs every unit to pass, while Trim keeps the units before the first
 * one that fails.
 */
#include "capsdb/model/character_filter.h"

#include <algorithm>

#include "capsdb/common/text_operations.h"

namespace capsdb {
namespace {

// The chartype names, compared exactly and case-sensitively in the constructor.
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

// The -1 for a non-hex unit is what ends ReadCode's run of digits.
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
    // Wider than 32 bits, so the step after the largest accepted number (0x7FFFFFFF * 16 + 15)
    // cannot overflow before the check catches it.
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
    // For example "141" gives 0x141, whose low byte 0x41 is 'A', while "FF" gives -1, which the
    // constructor drops.
    return static_cast<std::int8_t>(static_cast<std::uint8_t>(number & 0xFF));
}

bool HasHexPrefix(std::u16string_view piece) {
    return piece.size() >= 2 && piece[0] == u'0' && (piece[1] == u'x' || piece[1] == u'X');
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
    // A spec with a second ";" has three pieces and fails.
    if (pieces.empty() || pieces.size() > 2) {
        return false;
    }
    chartype = pieces[0];
    // The lists are cleared only after the spec parses, so a failed parse returns before touching
    // them.
    allowedCodes.clear();
    forbiddenCodes.clear();
    if (pieces.size() == 1) {
        return true;
    }
    // Pieces with neither a "0x" nor a "^0x" prefix are skipped without error.
    for (const std::u16string& piece : SplitNonEmptyTail(pieces[1], u",")) {
        const std::u16string_view view(piece);
        if (HasHexPrefix(view)) {
            allowedCodes.push_back(ReadCode(view.substr(2)));
        } else if (!view.empty() && view[0] == u'^' && HasHexPrefix(view.substr(1))) {
            // substr(3) skips "^0x", so "^0x22" forbids the double quote.
            forbiddenCodes.push_back(ReadCode(view.substr(3)));
        }
    }
    return true;
}

CharacterFilter::CharacterFilter(std::u16string_view filter) {
    try {
        std::u16string chartype;
        std::vector<std::int8_t> allowed;
        std::vector<std::int8_t> forbidden;
        if (!ParseCharSpec(filter, chartype, allowed, forbidden)) {
            return;
        }
        for (std::int8_t code : allowed) {
            // A negative code comes from a low byte of 0x80 or above and cannot index the table,
            // so it matches no unit.
            if (code >= 0) allowed_.set(static_cast<std::size_t>(code));
        }
        for (std::int8_t code : forbidden) {
            if (code >= 0) forbidden_.set(static_cast<std::size_t>(code));
        }
        // Unknown names (the empty one included) let every unit pass the
        // class test.
        if (chartype == kAlphabet) {
            class_ = CharClass::kAlphabet;
        } else if (chartype == kNumeric) {
            class_ = CharClass::kNumeric;
        } else if (chartype == kAlphanumeric) {
            class_ = CharClass::kAlphanumeric;
        } else if (chartype == kPrintableAscii) {
            class_ = CharClass::kPrintableAscii;
        } else if (chartype == kValidPjl) {
            class_ = CharClass::kValidPjl;
        } else if (chartype == kNoCheck) {
            class_ = CharClass::kNoCheck;
        }
        // Set only after every step has succeeded; the catch restores the invalid default.
        valid_ = true;
    } catch (...) {
        *this = CharacterFilter();
    }
}

// Forbidden codes fail, allowed codes pass, other units by their class
// ("nocheck" lets every unit pass the class test).
bool CharacterFilter::Passes(char16_t unit) const {
    // Units of 0x80 and above skip both tables, because no code can reach them.
    if (unit < kCodeUnits) {
        // Forbidden is tested before allowed, so a code listed both ways fails.
        if (forbidden_.test(unit)) {
            return false;
        }
        if (allowed_.test(unit)) {
            return true;
        }
    }
    switch (class_) {
        case CharClass::kAlphabet:
            return IsAsciiLetter(unit);
        case CharClass::kNumeric:
            return IsAsciiDigit(unit);
        case CharClass::kAlphanumeric:
            return IsAsciiLetter(unit) || IsAsciiDigit(unit);
        case CharClass::kPrintableAscii:
            return unit >= 0x20 && unit <= 0x7E;
        case CharClass::kValidPjl: {
            // For example TAB (0x09) passes although it is a control, while 0x85 and '"' fail.
            const bool control = unit <= 0x1F || (unit >= 0x7F && unit <= 0x9F);
            return (!control || unit == u'\t') && unit != u'"';
        }
        case CharClass::kAny:
        case CharClass::kNoCheck:
            break;
    }
    return true;
}

bool CharacterFilter::Check(std::u16string_view value) const {
    if (!valid_) {
        return false;
    }
    // The empty value passes under every class. "nocheck" returns before Passes, so its codes
    // never apply here, though Trim applies them.
    if (value.empty() || class_ == CharClass::kNoCheck) {
        return true;
    }
    return std::all_of(value.begin(), value.end(), [this](char16_t unit) { return Passes(unit); });
}

std::u16string CharacterFilter::Trim(std::u16string_view value) const {
    if (!valid_) {
        return {};
    }
    // Under "nocheck" the class test lets every unit pass, but the forbidden
    // codes still end the valid part.
    try {
        const auto firstInvalid = std::find_if(value.begin(), value.end(),
                                               [this](char16_t unit) { return !Passes(unit); });
        // For example, under "numeric" the value "12a3" trims to "12".
        return std::u16string(value.begin(), firstInvalid);
    } catch (...) {
        return {};
    }
}

}  // namespace capsdb
