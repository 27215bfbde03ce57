/*
 * Each dotted version is split at "." with any trailing empty piece dropped. The parts are then
 * read pairwise through ReadUnsignedDecimal and compared from the left.
 */
#include "capsdb/common/version_compare.h"

#include <boost/lexical_cast.hpp>
#include <string>

#include "capsdb/common/text_operations.h"

namespace capsdb {
bool ReadUnsignedDecimal(std::u16string_view text, std::uint32_t& number) {
    try {
        // The number syntax is ASCII, so a text with any other unit is no
        // number.
        std::string narrow;
        narrow.reserve(text.size());
        for (char16_t unit : text) {
            // A NUL or any unit above 0x7F rejects the text, so the narrowing cast below only ever
            // receives ASCII.
            if (unit == 0 || unit > 0x7F) return false;
            narrow.push_back(static_cast<char>(unit));
        }
        // The whole narrow text must convert; a leftover character makes the answer false.
        return boost::conversion::try_lexical_convert(narrow, number);
    } catch (...) {
        return false;
    }
}

std::int32_t CompareDottedVersions(std::u16string_view first, std::u16string_view second) {
    try {
        const TextList firstParts = SplitText(first, u".", true);
        const TextList secondParts = SplitText(second, u".", true);
        // "1.2" against "1.2.0" gives two parts against three, so the versions are not comparable
        // at all.
        if (firstParts.size() != secondParts.size()) return kVersionsNotComparable;
        for (std::size_t i = 0; i < firstParts.size(); ++i) {
            std::uint32_t a = 0;
            std::uint32_t b = 0;
            if (!ReadUnsignedDecimal(firstParts[i], a) || !ReadUnsignedDecimal(secondParts[i], b)) {
                return kVersionsNotComparable;
            }
            // "1.2.10" against "1.2.9": the pairs 1,1 and 2,2 are equal and 10 > 9 decides, so the
            // answer is kVersionHigher.
            if (a > b) return kVersionHigher;
            if (a < b) return kVersionLower;
        }
        return kVersionsEqual;
    } catch (...) {
        return kVersionsNotComparable;
    }
}

}  // namespace capsdb
