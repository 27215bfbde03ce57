#include "capsdb/xml/xml_selection.h"

#include <limits>

#include "capsdb/xml/xml_path_evaluator.h"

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

std::size_t LastStepSeparator(std::u16string_view xpath) {
    // A literal that is not closed is one token to the end of the text:
    // nothing after its quote counts.
    std::size_t open = 0;
    std::size_t separator = std::u16string_view::npos;
    for (const XPathToken& token : ReadXPathTokens(xpath)) {
        switch (token.kind) {
            case XPathToken::Kind::LeftParen:
            case XPathToken::Kind::LeftBracket:
                ++open;
                break;
            case XPathToken::Kind::RightParen:
            case XPathToken::Kind::RightBracket:
                if (open > 0) --open;
                break;
            case XPathToken::Kind::Slash:
            case XPathToken::Kind::DoubleSlash:
                if (open == 0) separator = token.end - 1;
                break;
            default:
                break;
        }
    }
    return separator;
}

bool ReadsOnlyItsOwnChildren(std::u16string_view step) {
    const std::vector<XPathToken> tokens = ReadXPathTokens(step);
    if (tokens.empty()) return false;
    const auto text = [&](const XPathToken& token) {
        return step.substr(token.begin, token.end - token.begin);
    };
    const auto isCall = [&](std::size_t i) {
        return i + 1 < tokens.size() && tokens[i + 1].kind == XPathToken::Kind::LeftParen;
    };
    const auto prefixed = [&](const XPathToken& token) {
        return text(token).find(u':') != std::u16string_view::npos;
    };
    // The name test: a name (not a node type or a function) or "*".
    const XPathToken& test = tokens.front();
    if (test.kind == XPathToken::Kind::Star) {
        if (isCall(0)) return false;
    } else if (test.kind != XPathToken::Kind::Name || prefixed(test) || isCall(0)) {
        return false;
    }
    std::size_t open = 0;
    for (std::size_t i = 1; i < tokens.size(); ++i) {
        const XPathToken& token = tokens[i];
        // Between predicates only the next predicate may start.
        if (open == 0 && token.kind != XPathToken::Kind::LeftBracket) return false;
        switch (token.kind) {
            case XPathToken::Kind::LeftBracket:
                ++open;
                break;
            case XPathToken::Kind::RightBracket:
                --open;
                break;
            case XPathToken::Kind::Slash:
            case XPathToken::Kind::DoubleSlash:
            case XPathToken::Kind::DoubleColon:
            case XPathToken::Kind::DotDot:
            case XPathToken::Kind::Dollar:
                return false;
            case XPathToken::Kind::Literal:
                if (!token.closed) return false;
                break;
            case XPathToken::Kind::Name:
                if (prefixed(token) || (text(token) == u"id" && isCall(i))) return false;
                break;
            default:
                break;
        }
    }
    return open == 0;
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

bool XPathReader::SkipBlanks() {
    const std::size_t before = rest_.size();
    while (!rest_.empty() && (rest_.front() == u' ' || rest_.front() == u'\t' ||
                              rest_.front() == u'\n' || rest_.front() == u'\r'))
        rest_.remove_prefix(1);
    return rest_.size() != before;
}

bool XPathReader::ReadName(std::u16string& name) {
    const auto isStart = [](char16_t unit) {
        return (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z') || unit == u'_';
    };
    const auto isUnit = [&isStart](char16_t unit) {
        return isStart(unit) || (unit >= u'0' && unit <= u'9') || unit == u'-' || unit == u'.';
    };
    if (rest_.empty() || !isStart(rest_.front())) return false;
    std::size_t length = 1;
    while (length < rest_.size() && isUnit(rest_[length])) ++length;
    name.assign(rest_.substr(0, length));
    rest_.remove_prefix(length);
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
// the expression as UTF-8, and so is one with a control character other
// than tab and line ends, which libxml2 takes for an unclosed literal.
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
        if (unit < 0x20 && unit != u'\t' && unit != u'\n' && unit != u'\r') return false;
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
