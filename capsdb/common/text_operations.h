#pragma once
// Plain operations on wide text that need no code page: splitting a text into
// a list of pieces, ASCII lower-casing and finding a unit from the end.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace capsdb {

// An ordered list of wide texts.
using TextList = std::vector<std::u16string>;

// The pieces of text between the occurrences of the whole delimiter, in order,
// empty pieces included. When the text is empty or ends with the delimiter an
// empty last piece is added unless dropTrailingEmpty is set. An empty
// delimiter gives the whole text as one piece (none when it is empty and
// dropTrailingEmpty is set). Never throws; on failure the pieces made so far.
TextList SplitText(std::u16string_view text, std::u16string_view delimiter, bool dropTrailingEmpty);

// SplitText with dropTrailingEmpty set; an allocation failure passes to the
// caller.
TextList SplitNonEmptyTail(std::u16string_view text, std::u16string_view delimiter);

// A copy with A to Z turned into a to z; every other unit unchanged.
// Never throws; on failure what was copied so far.
std::u16string LowerCase(std::u16string_view text);

// The index of the last unit equal to unit; -1 when there is none.
std::int64_t ReverseFindChar(std::u16string_view text, char16_t unit);

}  // namespace capsdb
