// Compares the page-list scanner with the regular expression it replaced, on
// arbitrary UTF-16 text read as one piece: both must find a page or a range
// (or nothing) with the same digits. The expression backtracks, so the
// inputs are kept short.
#include <boost/proto/deep_copy.hpp>
#include <boost/xpressive/xpressive_static.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "capsdb/custom/page_range_list.h"

namespace {

namespace xp = boost::xpressive;

using WideIterator = std::wstring::const_iterator;
using WidePattern = xp::basic_regex<WideIterator>;
using WideMatch = xp::match_results<WideIterator>;

// ^\s*(\d{1,9})\s*$|(?:^\s*(\d{1,9})\s*-\s*(\d{1,9}))\s*$, searched with
// "^" and "$" also next to line breaks, "\s" the ECMAScript blanks and "\d"
// the digits 0 to 9.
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

std::wstring Wide(std::u16string_view text) {
    std::wstring wide;
    for (char16_t unit : text) wide.push_back(static_cast<wchar_t>(unit));
    return wide;
}

bool Same(const xp::sub_match<WideIterator>& group, std::u16string_view digits) {
    return std::wstring(group.first, group.second) == Wide(digits);
}

// Characters that matter to the pattern, so that short inputs reach its
// corners: digits, the blanks, line breaks, "-" and one other.
constexpr char16_t kAlphabet[] = {u'0',      u'1',      u'5',      u'9',      u' ',
                                  u'\t',     u'\n',     u'\r',     u'\u2028', u'\u2029',
                                  u'\u00a0', u'\ufeff', u'\u3000', u'-',      u'x'};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const WidePattern pattern = MakePagePattern();
    if (size > 512) return 0;
    std::u16string piece;
    for (std::size_t i = 0; i < size; ++i) {
        // The high bit reads the next byte pair as any unit at all.
        if ((data[i] & 0x80) != 0 && i + 2 < size) {
            piece += static_cast<char16_t>(data[i + 1] | (data[i + 2] << 8));
            i += 2;
        } else {
            piece += kAlphabet[data[i] % (sizeof kAlphabet / sizeof kAlphabet[0])];
        }
    }
    const std::wstring wide = Wide(piece);
    WideMatch expected;
    const bool found = xp::regex_search(wide, expected, pattern);
    const auto match = capsdb::MatchPagePiece(piece);
    if (found != match.has_value()) std::abort();
    if (!found) return 0;
    if (expected[1].matched) {
        if (!match->single || !Same(expected[1], match->first) || match->last != match->first)
            std::abort();
    } else if (match->single || !Same(expected[2], match->first) ||
               !Same(expected[3], match->last)) {
        std::abort();
    }
    return 0;
}
