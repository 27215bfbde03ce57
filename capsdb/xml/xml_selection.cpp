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

XPathReader::XPathReader(std::u16string_view text)
    : text_(text), tokens_(ReadXPathTokens(text)) {}

std::u16string_view XPathReader::Text(const XPathToken& token) const {
    return text_.substr(token.begin, token.end - token.begin);
}

bool XPathReader::SkipToken(XPathToken::Kind kind, std::u16string_view text) {
    if (AtEnd() || tokens_[next_].kind != kind) return false;
    if (!text.empty() && Text(tokens_[next_]) != text) return false;
    ++next_;
    return true;
}

bool XPathReader::Skip(std::u16string_view text) {
    const XPathReader wanted(text);
    const std::size_t start = next_;
    for (const XPathToken& token : wanted.tokens_) {
        if (!SkipToken(token.kind, wanted.Text(token))) {
            next_ = start;
            return false;
        }
    }
    return true;
}

bool XPathReader::SkipSteps(std::initializer_list<std::u16string_view> elements) {
    const std::size_t start = next_;
    for (std::u16string_view element : elements) {
        if (!SkipToken(XPathToken::Kind::Slash) || !SkipToken(XPathToken::Kind::Name, element)) {
            next_ = start;
            return false;
        }
    }
    return true;
}

bool XPathReader::SkipPredicate(std::u16string_view attribute, std::u16string& value) {
    const std::size_t start = next_;
    if (SkipToken(XPathToken::Kind::LeftBracket) && SkipToken(XPathToken::Kind::At) &&
        SkipToken(XPathToken::Kind::Name, attribute) && SkipToken(XPathToken::Kind::Equal) &&
        ReadLiteral(value) && SkipToken(XPathToken::Kind::RightBracket))
        return true;
    next_ = start;
    return false;
}

bool XPathReader::SkipPosition(std::size_t& position) {
    const std::size_t start = next_;
    if (!SkipToken(XPathToken::Kind::LeftBracket) || AtEnd() ||
        tokens_[next_].kind != XPathToken::Kind::Number) {
        next_ = start;
        return false;
    }
    // Digits without a leading zero: the counters never write one, and the
    // index need not read numbers in every form the grammar allows.
    const std::u16string_view digits = Text(tokens_[next_]);
    if (digits.front() < u'1' || digits.front() > u'9' ||
        digits.find_first_not_of(u"0123456789") != std::u16string_view::npos) {
        next_ = start;
        return false;
    }
    ++next_;
    if (!SkipToken(XPathToken::Kind::RightBracket)) {
        next_ = start;
        return false;
    }
    constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
    std::size_t number = 0;
    for (const char16_t unit : digits) {
        const std::size_t digit = static_cast<std::size_t>(unit - u'0');
        number = number > (kMax - digit) / 10 ? kMax : number * 10 + digit;
    }
    position = number;
    return true;
}

// One quoted string, closed: its text without the quotes.
bool XPathReader::ReadQuoted(std::u16string& value) {
    if (AtEnd() || tokens_[next_].kind != XPathToken::Kind::Literal || !tokens_[next_].closed)
        return false;
    const std::u16string_view quoted = Text(tokens_[next_++]);
    value += quoted.substr(1, quoted.size() - 2);
    return true;
}

// A quoted string, or concat() of two or more of them (XPath's concat needs
// two arguments at least). A text that U+0000 would cut short or that holds
// a lone surrogate is left to libxml2, which reads the expression as UTF-8,
// and so is one with a control character other than tab and line ends,
// which libxml2 takes for an unclosed literal.
bool XPathReader::ReadLiteral(std::u16string& value) {
    value.clear();
    if (SkipToken(XPathToken::Kind::Name, u"concat")) {
        if (!SkipToken(XPathToken::Kind::LeftParen)) return false;
        std::size_t parts = 0;
        do {
            if (!ReadQuoted(value)) return false;
            ++parts;
        } while (SkipToken(XPathToken::Kind::Comma));
        if (parts < 2 || !SkipToken(XPathToken::Kind::RightParen)) return false;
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
