#pragma once
// The checks of string values against a string limit: the character filter,
// the byte length in the process ANSI code page, and the fitting of a value
// to a limit. They stand alone so that any item holding a StringLimitInfo
// can use them. None of them throws.
//
// The character filter and its grammar are in character_filter.h.
#include <string>
#include <string_view>

#include "capsdb/model/character_filter.h"
#include "capsdb/model/string_item.h"

namespace capsdb {

// Whether every unit of the value passes the filter: a forbidden code fails,
// an allowed code passes, any other unit is judged by its class. The empty
// value passes and "nocheck" passes everything; an invalid filter refuses
// every value, the empty one included.
bool CheckStringChars(std::u16string_view filter, std::u16string_view value);

// The longest leading part of the value whose units pass the filter; under
// "nocheck" only the forbidden codes end it. Empty for an invalid filter.
std::u16string TrimToValidChars(std::u16string_view filter, std::u16string_view value);

// Whether the value's byte length in the process ANSI code page (AnsiLength:
// every unit counts, a NUL unit and what follows it included) lies within
// the info's minimum and maximum, compared as unsigned 32-bit numbers (a
// negative maximum bounds nothing, a negative minimum is never reached). An
// empty value also passes unless the info is required and `strict` is set.
bool CheckStringLength(std::u16string_view value, const StringLimitInfo& info, bool strict);

// Cuts a value that reaches the minimum but exceeds the maximum down to the
// maximum byte length (whole units from the end); true when it was cut.
// Otherwise the value is unchanged and the answer is false.
bool TruncateToLimit(std::u16string& value, const StringLimitInfo& info);

// CheckStringLength, then CheckStringChars with the info's chartype.
bool CheckStringLimit(std::u16string_view value, StringLimitInfo info, bool strict);
// The same with the chartype already read into `chars`; the info's own
// chartype text is not looked at.
bool CheckStringLimit(std::u16string_view value, const StringLimitInfo& info,
                      const CharacterFilter& chars, bool strict);

}  // namespace capsdb
