/*
 * Wide text is split by SplitInto, a shared core with two wrappers: SplitText catches every
 * exception and returns the pieces made so far, while SplitNonEmptyTail lets exceptions reach the
 * caller. LowerCase and ReverseFindChar work unit by unit and need no code page.
 */
#include "capsdb/common/text_operations.h"

namespace capsdb {
namespace {

// Appends to the caller's list rather than returning one, so the pieces pushed before a throw are
// still there for SplitText to return.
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
        // Skipping the whole delimiter keeps matches from overlapping: "a..b" split at "." gives
        // "a", "", "b".
        start = found + delimiter.size();
    }
    // Handles both an empty text and a text ending in the delimiter: "a." leaves start equal to
    // the size, so the empty last piece is added only without dropTrailingEmpty.
    if (start < text.size()) {
        pieces.emplace_back(text.substr(start));
    } else if (!dropTrailingEmpty) {
        pieces.emplace_back();
    }
}

}  // namespace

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

std::u16string LowerCase(std::u16string_view text) {
    std::u16string lower;
    try {
        lower.reserve(text.size());
        for (char16_t unit : text) {
            // Only ASCII A to Z change; other letters, such as accented capitals, are copied as
            // they are.
            lower.push_back(unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit - u'A' + u'a')
                                                         : unit);
        }
    } catch (...) {
    }
    return lower;
}

std::int64_t ReverseFindChar(std::u16string_view text, char16_t unit) {
    std::size_t found = text.rfind(unit);
    return found == std::u16string_view::npos ? -1 : static_cast<std::int64_t>(found);
}

}  // namespace capsdb
