#pragma once
// Comparison of dotted version texts such as "1.2.10", and the reading of
// one unsigned number that it rests on.
#include <cstdint>
#include <string_view>

namespace capsdb {

// The whole text read as an unsigned 32-bit decimal number by lexical_cast
// (digits, an optional sign, nothing else; no blanks). False, and `number`
// unspecified, when the text is no such number. Never throws.
bool ReadUnsignedDecimal(std::u16string_view text, std::uint32_t& number);

// Results of CompareDottedVersions.
inline constexpr std::int32_t kVersionsNotComparable = 0;
inline constexpr std::int32_t kVersionHigher = 1;
inline constexpr std::int32_t kVersionsEqual = 2;
inline constexpr std::int32_t kVersionLower = 3;

// Compares two versions made of parts separated by "." (a trailing "." adds no
// part), each part an unsigned 32-bit decimal number. The pairs of parts are
// compared from the left and the first pair that differs decides:
// kVersionHigher when the first text's part is the greater, kVersionLower when
// it is the smaller. kVersionsEqual when all pairs are equal or neither text
// has a part. kVersionsNotComparable when the part counts differ or a part
// read before the decision is not a number (empty, letters, blanks). Parts
// after the deciding pair are not read. Never throws.
std::int32_t CompareDottedVersions(std::u16string_view first, std::u16string_view second);

}  // namespace capsdb
