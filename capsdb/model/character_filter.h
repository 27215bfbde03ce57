#pragma once
// Character filters of string limits: what units a value may hold.
//
// Character filter: a chartype name, optionally followed by ";" and a list of
// codes separated by ",". "0x41" (or "0X41") is an allowed code, "^0x22" a
// forbidden one; other pieces are ignored. Only the low byte of a code
// counts, as a signed byte: a code of 0x80 or above matches no unit, 0x141
// matches "A". The chartype names (exact, case-sensitive):
//   "alphabet"        A-Z, a-z
//   "numeric"         0-9
//   "alphanumeric"    either of the two
//   "printableascii"  0x20 to 0x7E
//   "validpjl"        anything but the controls 0x00-0x1F and 0x7F-0x9F
//                     (TAB excepted) and the double quote
//   "nocheck"         every value passes, codes included
//   anything else     every unit passes the class test; codes still apply
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace capsdb {

// Splits a character spec (the text of a character filter, the chartype of
// a string limit) into its chartype name and its allowed and forbidden codes
// (one signed byte each). False, with the outputs in an unspecified state,
// for the empty spec, ";" alone and a spec of more than two ";"-separated
// pieces.
bool ParseCharSpec(std::u16string_view spec, std::u16string& chartype,
                   std::vector<std::int8_t>& allowedCodes,
                   std::vector<std::int8_t>& forbiddenCodes);

// A character filter read once: its chartype name resolved to a class test and
// its codes entered in tables indexed by unit, so that each unit of a value is
// judged in constant time however many codes the filter lists. Holders of a
// filter that judge many values (a string limit) keep one of these.
class CharacterFilter {
public:
    // The invalid filter: refuses every value.
    CharacterFilter() = default;
    // Reads the filter text as ParseCharSpec does; invalid when it does not
    // parse (or memory runs out).
    explicit CharacterFilter(std::u16string_view filter);

    bool IsValid() const { return valid_; }
    // CheckStringChars and TrimToValidChars for this filter.
    bool Check(std::u16string_view value) const;
    std::u16string Trim(std::u16string_view value) const;

private:
    enum class CharClass : std::uint8_t {
        kAny,
        kAlphabet,
        kNumeric,
        kAlphanumeric,
        kPrintableAscii,
        kValidPjl,
        kNoCheck
    };
    // A code is a signed byte compared with a unit after widening, so only
    // the codes 0 to 0x7F can match a unit.
    static constexpr std::size_t kCodeUnits = 0x80;

    bool Passes(char16_t unit) const;

    bool valid_ = false;
    CharClass class_ = CharClass::kAny;
    std::bitset<kCodeUnits> allowed_;
    std::bitset<kCodeUnits> forbidden_;
};

}  // namespace capsdb
