#include "capsdb/custom/page_range_list.h"

#include <boost/proto/deep_copy.hpp>
#include <boost/xpressive/xpressive_static.hpp>
#include <map>
#include <optional>
#include <string_view>

#include "capsdb/common/text_operations.h"

namespace capsdb {
namespace {

namespace xp = boost::xpressive;

// The pattern runs over wide characters, one per UTF-16 unit (a surrogate
// stays a unit of its own), so that every class test is a test of one unit.
using WideIterator = std::wstring::const_iterator;
using WidePattern = xp::basic_regex<WideIterator>;
using WideMatch = xp::match_results<WideIterator>;

// The page pattern, written out in full so that no class depends on the C
// library's classification of characters:
//   ^\s*(\d{1,9})\s*$|(?:^\s*(\d{1,9})\s*-\s*(\d{1,9}))\s*$
// searched in a piece, where "^" and "$" also match next to a line break
// (multi-line), "\s" is the blank set of ECMAScript (its white space and
// line terminators) and "\d" is 0 to 9.
WidePattern MakePagePattern() {
    using xp::after;
    using xp::as_xpr;
    using xp::before;
    using xp::bos;
    using xp::eos;
    using xp::range;
    using xp::repeat;
    using xp::set;
    namespace proto = boost::proto;

    // Tab, line feed, vertical tab, form feed and carriage return (U+0009 to
    // U+000D), the space separators, the byte-order mark and the two Unicode
    // line terminators.
    auto blank = proto::deep_copy(set[range(L'\u0009', L'\u000d') | L'\u0020' | L'\u00a0' |
                                      L'\u1680' | range(L'\u2000', L'\u200a') | L'\u2028' |
                                      L'\u2029' | L'\u202f' | L'\u205f' | L'\u3000' | L'\ufeff']);
    auto lineBreak = proto::deep_copy(set[as_xpr(L'\n') | L'\r' | L'\u2028' | L'\u2029']);
    auto lineStart = proto::deep_copy(bos | after(lineBreak));
    auto lineEnd = proto::deep_copy(eos | before(lineBreak));
    auto number = proto::deep_copy(repeat<1, 9>(range(L'0', L'9')));
    xp::mark_tag page(1), first(2), last(3);
    return (lineStart >> *blank >> (page = number) >> *blank >> lineEnd) |
           (lineStart >> *blank >> (first = number) >> *blank >> L'-' >> *blank >>
            (last = number) >> *blank >> lineEnd);
}

// Built on first use and shared by every parse.
const WidePattern& PagePattern() {
    static const WidePattern pattern = MakePagePattern();
    return pattern;
}

std::wstring ToWideUnits(std::u16string_view text) {
    std::wstring wide;
    wide.reserve(text.size());
    for (char16_t unit : text) wide.push_back(static_cast<wchar_t>(unit));
    return wide;
}

// The digits of a matched group as a number; none when they do not fit.
std::optional<std::uint32_t> ToNumber(const xp::sub_match<WideIterator>& digits) {
    std::uint64_t value = 0;
    for (auto digit = digits.first; digit != digits.second; ++digit) {
        if (*digit < L'0' || *digit > L'9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(*digit - L'0');
        if (value > UINT32_MAX) return std::nullopt;
    }
    if (digits.length() == 0) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

}  // namespace

PageRangeList::PageRangeList(const std::u16string& text) { Parse(text); }

std::uint16_t PageRangeList::Parse(const std::u16string& text) {
    flags_ = 0;
    pairs_.clear();
    // Kept ranges by first page. They never overlap, so their last pages
    // rise with their first pages.
    std::map<std::uint32_t, std::uint32_t> kept;
    const TextList pieces =
        text.empty() ? TextList() : SplitText(text, u",", /*dropTrailingEmpty=*/false);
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
    for (const std::u16string& piece : pieces) {
        const std::wstring wide = ToWideUnits(piece);
        WideMatch match;
        if (!xp::regex_search(wide, match, PagePattern())) {
            flags_ |= kPageListMalformed;
            return flags_;
        }
        std::optional<std::uint32_t> from;
        std::optional<std::uint32_t> to;
        if (match[1].matched) {
            from = ToNumber(match[1]);
            to = from;
        } else {
            from = ToNumber(match[2]);
            to = ToNumber(match[3]);
        }
        if (!from || !to) {
            // Leaves out this piece only.
            flags_ |= kPageListMalformed;
            continue;
        }
        std::uint32_t firstPage = clamp(*from);
        std::uint32_t lastPage = clamp(*to);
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
