#include "capsdb/custom/page_range_list.h"

#include <map>

namespace capsdb {
namespace {

// The blanks: tab, line feed, vertical tab, form feed and carriage return
// (U+0009 to U+000D), the space separators, the byte-order mark and the two
// Unicode line terminators. Only 0 to 9 are digits.
bool IsBlank(char16_t unit) {
    return (unit >= u'\u0009' && unit <= u'\u000d') || unit == u'\u0020' || unit == u'\u00a0' ||
           unit == u'\u1680' || (unit >= u'\u2000' && unit <= u'\u200a') || unit == u'\u2028' ||
           unit == u'\u2029' || unit == u'\u202f' || unit == u'\u205f' || unit == u'\u3000' ||
           unit == u'\ufeff';
}

bool IsLineBreak(char16_t unit) {
    return unit == u'\n' || unit == u'\r' || unit == u'\u2028' || unit == u'\u2029';
}

bool IsDigit(char16_t unit) { return unit >= u'0' && unit <= u'9'; }

constexpr std::size_t kMaxDigits = 9;

// One pass over a piece. Every position is looked at a bounded number of
// times: each candidate start reads at most two runs of digits and three of
// blanks, and the runs of blanks it reads are skipped by the next candidate.
class PieceScanner {
public:
    explicit PieceScanner(std::u16string_view piece) : piece_(piece) {}

    std::optional<PagePieceMatch> Match() {
        std::size_t position = 0;
        // Whether a line starts within the blanks that end at `position`.
        bool atLineStart = true;
        while (position < piece_.size()) {
            const Blanks lead = SkipBlanks(position);
            atLineStart = atLineStart || lead.hasLineBreak;
            position = lead.end;
            if (position >= piece_.size()) break;
            if (atLineStart && IsDigit(piece_[position])) {
                if (auto match = MatchAt(position)) return match;
            }
            // Nothing starts before the next line break.
            while (position < piece_.size() && !IsLineBreak(piece_[position])) ++position;
            atLineStart = false;
        }
        return std::nullopt;
    }

private:
    struct Blanks {
        std::size_t end;
        bool hasLineBreak;
    };

    Blanks SkipBlanks(std::size_t position) const {
        bool lineBreak = false;
        while (position < piece_.size() && IsBlank(piece_[position])) {
            lineBreak = lineBreak || IsLineBreak(piece_[position]);
            ++position;
        }
        return {position, lineBreak};
    }

    // The digits at `position` when there are one to nine of them; their end
    // in `end`.
    std::optional<std::u16string_view> Digits(std::size_t position, std::size_t& end) const {
        end = position;
        while (end < piece_.size() && IsDigit(piece_[end])) ++end;
        if (end == position || end - position > kMaxDigits) return std::nullopt;
        return piece_.substr(position, end - position);
    }

    // Blanks from `position`, then the end of a line: a line break among the
    // blanks or the end of the piece after them.
    bool LineEndsAfterBlanks(std::size_t position) const {
        const Blanks trail = SkipBlanks(position);
        return trail.hasLineBreak || trail.end == piece_.size();
    }

    // A single page or a range whose first number starts at `position`, a
    // single page tried first.
    std::optional<PagePieceMatch> MatchAt(std::size_t position) const {
        std::size_t end = 0;
        const auto first = Digits(position, end);
        if (!first) return std::nullopt;
        if (LineEndsAfterBlanks(end)) return PagePieceMatch{*first, *first, true};
        const Blanks beforeDash = SkipBlanks(end);
        if (beforeDash.end >= piece_.size() || piece_[beforeDash.end] != u'-') return std::nullopt;
        const Blanks afterDash = SkipBlanks(beforeDash.end + 1);
        const auto last = Digits(afterDash.end, end);
        if (!last || !LineEndsAfterBlanks(end)) return std::nullopt;
        return PagePieceMatch{*first, *last, false};
    }

    std::u16string_view piece_;
};

std::uint32_t ToNumber(std::u16string_view digits) {
    std::uint32_t value = 0;
    for (char16_t digit : digits) value = value * 10 + static_cast<std::uint32_t>(digit - u'0');
    return value;
}

}  // namespace

std::optional<PagePieceMatch> MatchPagePiece(std::u16string_view piece) {
    return PieceScanner(piece).Match();
}

PageRangeList::PageRangeList(const std::u16string& text) { Parse(text); }

std::uint16_t PageRangeList::Parse(const std::u16string& text) {
    flags_ = 0;
    pairs_.clear();
    // Kept ranges by first page. They never overlap, so their last pages
    // rise with their first pages.
    std::map<std::uint32_t, std::uint32_t> kept;
    const auto clamp = [this](std::uint32_t number) {
        if (number < minimum_) {
            flags_ |= kPageListClamped;
            return minimum_;
        }
        if (number > maximum_) {
            flags_ |= kPageListClamped;
            return maximum_;
        }
        return number;
    };
    // The pieces between the commas; an empty text has none.
    const std::u16string_view all(text);
    for (std::size_t start = 0; !all.empty() && start <= all.size();) {
        std::size_t comma = all.find(u',', start);
        if (comma == std::u16string_view::npos) comma = all.size();
        const std::u16string_view piece = all.substr(start, comma - start);
        start = comma + 1;

        const std::optional<PagePieceMatch> match = MatchPagePiece(piece);
        if (!match) {
            flags_ |= kPageListMalformed;
            return flags_;
        }
        // Nine digits always fit in 32 bits.
        std::uint32_t firstPage = clamp(ToNumber(match->first));
        std::uint32_t lastPage = clamp(ToNumber(match->last));
        if (firstPage > lastPage) std::swap(firstPage, lastPage);
        // The kept range with the greatest first page not after lastPage has
        // the greatest last page of all those that could meet the new one.
        auto next = kept.upper_bound(lastPage);
        if (next != kept.begin() && std::prev(next)->second >= firstPage) {
            flags_ |= kPageListOverlap;
            continue;
        }
        kept.emplace(firstPage, lastPage);
    }
    pairs_.assign(kept.begin(), kept.end());
    return flags_;
}

}  // namespace capsdb
