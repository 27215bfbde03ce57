#pragma once
// Page lists such as "1,3-5, 9": single pages and page ranges separated by
// commas, read into sorted ranges of pages that do not overlap.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace capsdb {

// Flags of PageRangeList::Parse, combined by bitwise or.
inline constexpr std::uint16_t kPageListMalformed = 1;  // a piece is no page or range
inline constexpr std::uint16_t kPageListOverlap = 2;    // an overlapping range was left out
inline constexpr std::uint16_t kPageListClamped = 4;    // a number was moved into the bounds

// The numbers that one piece of a page list names: the same digits twice for
// a single page. Views into the piece.
struct PagePieceMatch {
    std::u16string_view first;
    std::u16string_view last;
    bool single;
};

// Finds in one piece the first page number, or two joined by "-", that
// stands between a line start and a line end: one to nine digits 0-9 each,
// only blanks between them, the "-" and the line start before and the line
// end after. Line starts are the start of the piece and the places after a
// line break (LF, CR, U+2028, U+2029), line ends the end of the piece and the
// places before one; line breaks are blanks too, so the blanks may run over
// them. A single page is preferred to a range starting at the same number.
// None when there is no such number. Time in proportion to the piece.
std::optional<PagePieceMatch> MatchPagePiece(std::u16string_view piece);

class PageRangeList {
public:
    // First and last page of a closed range, first <= last.
    using PagePair = std::pair<std::uint32_t, std::uint32_t>;

    inline static constexpr std::uint32_t kMinimumPage = 1;
    inline static constexpr std::uint32_t kMaximumPage = 999999999;

    // Parses the text.
    explicit PageRangeList(const std::u16string& text);

    // Replaces the ranges with those of the text and answers the flags (also
    // kept). The text is cut at every ","; each piece must be one page
    // number or two joined by "-" (at most nine digits each, blanks around
    // them allowed; a piece may hold line breaks, a number then standing on
    // a line of its own). A piece that is neither ends the parse with no
    // ranges and kPageListMalformed. A descending range is taken ascending;
    // numbers are moved into [kMinimumPage, kMaximumPage] (kPageListClamped);
    // a range sharing a page with one kept before is left out
    // (kPageListOverlap). The kept ranges end up sorted.
    std::uint16_t Parse(const std::u16string& text);

    bool IsEmpty() const { return pairs_.empty(); }
    const std::vector<PagePair>& GetPairs() const { return pairs_; }
    std::uint16_t GetFlags() const { return flags_; }
    std::uint32_t GetMinimum() const { return minimum_; }
    std::uint32_t GetMaximum() const { return maximum_; }

private:
    std::vector<PagePair> pairs_;
    std::uint32_t minimum_ = kMinimumPage;
    std::uint32_t maximum_ = kMaximumPage;
    std::uint16_t flags_ = 0;
};

}  // namespace capsdb
