#include "capsdb/xml/xml_selection.h"

#include <limits>

namespace capsdb {

std::optional<std::vector<XmlElement>> XmlDocumentHolder::SelectIndexed(std::u16string_view) const {
    return std::nullopt;
}

std::vector<XmlElement> SelectXmlElements(const XmlDocumentHolder& holder, std::u16string xpath) {
    const XmlDocument* document = holder.GetXmlDocument();
    if (document == nullptr) return {};
    try {
        if (std::optional<std::vector<XmlElement>> indexed = holder.SelectIndexed(xpath))
            return std::move(*indexed);
        return document->SelectElements(xpath);
    } catch (...) {
        return {};
    }
}

bool XPathReader::Skip(std::u16string_view text) {
    if (!rest_.starts_with(text)) return false;
    rest_.remove_prefix(text.size());
    return true;
}

bool XPathReader::SkipSteps(std::initializer_list<std::u16string_view> elements) {
    std::u16string_view rest = rest_;
    for (std::u16string_view element : elements) {
        if (!rest.starts_with(u'/')) return false;
        rest.remove_prefix(1);
        if (!rest.starts_with(element)) return false;
        rest.remove_prefix(element.size());
    }
    rest_ = rest;
    return true;
}

bool XPathReader::SkipPredicate(std::u16string_view attribute, std::u16string& value) {
    return Skip(u"[@") && Skip(attribute) && Skip(u"=") && ReadLiteral(value) && Skip(u"]");
}

bool XPathReader::SkipPosition(std::size_t& position) {
    std::u16string_view rest = rest_;
    if (!rest.starts_with(u'[')) return false;
    rest.remove_prefix(1);
    // No leading zero: the counters never write one, and the index need not
    // read numbers in every form the grammar allows.
    if (rest.empty() || rest.front() < u'1' || rest.front() > u'9') return false;
    constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
    std::size_t number = 0;
    while (!rest.empty() && rest.front() >= u'0' && rest.front() <= u'9') {
        const std::size_t digit = static_cast<std::size_t>(rest.front() - u'0');
        number = number > (kMax - digit) / 10 ? kMax : number * 10 + digit;
        rest.remove_prefix(1);
    }
    if (!rest.starts_with(u']')) return false;
    rest.remove_prefix(1);
    rest_ = rest;
    position = number;
    return true;
}

// One quoted string: '...' or "...", which holds no character of its quote.
bool XPathReader::ReadQuoted(std::u16string& value) {
    if (rest_.empty() || (rest_.front() != u'\'' && rest_.front() != u'"')) return false;
    const std::size_t end = rest_.find(rest_.front(), 1);
    if (end == std::u16string_view::npos) return false;
    value += rest_.substr(1, end - 1);
    rest_.remove_prefix(end + 1);
    return true;
}

// A quoted string, or concat() of two or more of them separated by ", "
// (XPath's concat needs two arguments at least). A text that U+0000 would
// cut short or that holds a lone surrogate is left to libxml2, which reads
// the expression as UTF-8.
bool XPathReader::ReadLiteral(std::u16string& value) {
    value.clear();
    if (Skip(u"concat(")) {
        std::size_t parts = 0;
        do {
            if (!ReadQuoted(value)) return false;
            ++parts;
        } while (Skip(u", "));
        if (parts < 2 || !Skip(u")")) return false;
    } else if (!ReadQuoted(value)) {
        return false;
    }
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char16_t unit = value[i];
        if (unit == 0) return false;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 1 == value.size() || value[i + 1] < 0xDC00 || value[i + 1] > 0xDFFF)
                return false;
            ++i;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

}  // namespace capsdb
