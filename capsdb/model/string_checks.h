#pragma once
// The checks of string values against a string limit: the character spec,
// the byte length in the process ANSI code page, and the fitting of a value
// to a limit. They stand alone so that any item holding a StringLimitInfo
// can use them. None of them throws.
//
// Character spec: a chartype name, optionally followed by ";" and a list of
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
#include <cstdint>
#include <string>
#include <vector>

#include "capsdb/model/string_item.h"

namespace capsdb {

// Splits a character spec into its chartype name and its allowed and
// forbidden codes (one signed byte each). False, with the outputs in an
// unspecified state, for the empty spec, ";" alone and a spec of more than
// two ";"-separated pieces.
bool ParseCharSpec(std::u16string_view spec, std::u16string& chartype,
                   std::vector<std::int8_t>& allowedCodes,
                   std::vector<std::int8_t>& forbiddenCodes);

// Whether every unit of the value passes the spec: a forbidden code fails,
// an allowed code passes, any other unit is judged by its class. The empty
// value passes and "nocheck" passes everything; an invalid spec refuses
// every value, the empty one included.
bool CheckStringChars(std::u16string_view spec, std::u16string_view value);

// The longest leading part of the value whose units pass the spec; under
// "nocheck" only the forbidden codes end it. Empty for an invalid spec.
std::u16string TrimToValidChars(std::u16string_view spec, std::u16string_view value);

// Whether the value's byte length in the process ANSI code page (AnsiLength:
// every unit counts, a NUL unit and what follows it included) lies within
// the info's minimum and maximum, compared as unsigned 32-bit numbers (a
// negative maximum bounds nothing, a negative minimum is never reached). An
// empty value also passes unless the info is required and `strict` is set.
bool CheckStringLength(std::u16string_view value, StringLimitInfo info, bool strict);

// Cuts a value that reaches the minimum but exceeds the maximum down to the
// maximum byte length (whole units from the end); true when it was cut.
// Otherwise the value is unchanged and the answer is false.
bool TruncateToLimit(std::u16string& value, StringLimitInfo info);

// CheckStringLength, then CheckStringChars with the info's chartype.
bool CheckStringLimit(std::u16string_view value, StringLimitInfo info, bool strict);

}  // namespace capsdb
