#include "capsdb/common/version_compare.h"

#include <boost/lexical_cast.hpp>
#include <string>

#include "capsdb/common/text_conversions.h"

namespace capsdb {
namespace {

// One part as an unsigned 32-bit number, read by lexical_cast. The number
// syntax is ASCII, so a part with any other unit is no number.
bool ReadPart(const std::u16string& part, std::uint32_t& number) {
    std::string narrow;
    narrow.reserve(part.size());
    for (char16_t unit : part) {
        if (unit == 0 || unit > 0x7F) return false;
        narrow.push_back(static_cast<char>(unit));
    }
    return boost::conversion::try_lexical_convert(narrow, number);
}

}  // namespace

std::int32_t CompareDottedVersions(std::u16string_view first, std::u16string_view second) {
    try {
        const TextList firstParts = SplitText(first, u".", true);
        const TextList secondParts = SplitText(second, u".", true);
        if (firstParts.size() != secondParts.size()) return kVersionsNotComparable;
        for (std::size_t i = 0; i < firstParts.size(); ++i) {
            std::uint32_t a = 0;
            std::uint32_t b = 0;
            if (!ReadPart(firstParts[i], a) || !ReadPart(secondParts[i], b)) {
                return kVersionsNotComparable;
            }
            if (a > b) return kVersionHigher;
            if (a < b) return kVersionLower;
        }
        return kVersionsEqual;
    } catch (...) {
        return kVersionsNotComparable;
    }
}

}  // namespace capsdb
