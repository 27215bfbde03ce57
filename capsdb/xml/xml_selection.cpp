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

namespace {

// The tokens of an XPath expression, as far as the operand check needs them.
enum class Token {
    Literal,    // '...' or "..."
    Number,     // digits, with a "." among them
    Name,       // a name test, function name or axis name (a QName, "*" as a wildcard)
    At,         // @
    Open,       // (
    Close,      // )
    OpenBracket,
    CloseBracket,
    Path,       // / and //
    Union,      // |
    Axis,       // ::
    Compare,    // = != < <= > >=
    Arithmetic, // + - * div mod
    Logic,      // and or
    Other,      // , . .. $ and anything else
};

bool IsNameStart(char16_t unit) {
    return (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z') || unit == u'_' ||
           unit >= 0x80;
}

bool IsNameUnit(char16_t unit) {
    return IsNameStart(unit) || (unit >= u'0' && unit <= u'9') || unit == u'-' || unit == u'.' ||
           unit == u':';
}

bool IsDigit(char16_t unit) { return unit >= u'0' && unit <= u'9'; }

struct Lexeme {
    Token token;
    std::u16string_view text;
};

// XPath's rule: after a token that can end an operand, "*" multiplies and
// "and", "or", "div", "mod" are operators; elsewhere they are name tests.
bool EndsOperand(const Lexeme& lexeme) {
    switch (lexeme.token) {
        case Token::Literal:
        case Token::Number:
        case Token::Name:
        case Token::Close:
        case Token::CloseBracket:
            return true;
        case Token::Other:
            return lexeme.text == u"." || lexeme.text == u"..";
        default:
            return false;
    }
}

// The expression's tokens; false for a literal that is not closed.
bool Tokenize(std::u16string_view text, std::vector<Lexeme>& lexemes) {
    std::size_t i = 0;
    while (i < text.size()) {
        const char16_t unit = text[i];
        const std::size_t start = i;
        Token token = Token::Other;
        if (unit == u' ' || unit == u'\t' || unit == u'\n' || unit == u'\r') {
            ++i;
            continue;
        }
        if (unit == u'\'' || unit == u'"') {
            const std::size_t end = text.find(unit, i + 1);
            if (end == std::u16string_view::npos) return false;
            i = end + 1;
            token = Token::Literal;
        } else if (IsDigit(unit) || (unit == u'.' && i + 1 < text.size() && IsDigit(text[i + 1]))) {
            while (i < text.size() && (IsDigit(text[i]) || text[i] == u'.')) ++i;
            token = Token::Number;
        } else if (IsNameStart(unit)) {
            while (i < text.size() && IsNameUnit(text[i])) {
                // "::" ends an axis name.
                if (text[i] == u':' && i + 1 < text.size() && text[i + 1] == u':') break;
                ++i;
            }
            const std::u16string_view name = text.substr(start, i - start);
            token = Token::Name;
            if (!lexemes.empty() && EndsOperand(lexemes.back())) {
                if (name == u"and" || name == u"or") token = Token::Logic;
                if (name == u"div" || name == u"mod") token = Token::Arithmetic;
            }
        } else if (unit == u'*') {
            ++i;
            token = !lexemes.empty() && EndsOperand(lexemes.back()) ? Token::Arithmetic : Token::Name;
        } else if (unit == u'/') {
            i += i + 1 < text.size() && text[i + 1] == u'/' ? 2 : 1;
            token = Token::Path;
        } else if (unit == u':' && i + 1 < text.size() && text[i + 1] == u':') {
            i += 2;
            token = Token::Axis;
        } else if (unit == u'=' || unit == u'<' || unit == u'>' || unit == u'!') {
            ++i;
            if (i < text.size() && text[i] == u'=') ++i;
            token = unit == u'!' && i == start + 1 ? Token::Other : Token::Compare;
        } else if (unit == u'.') {
            i += i + 1 < text.size() && text[i + 1] == u'.' ? 2 : 1;
        } else {
            ++i;
            switch (unit) {
                case u'@': token = Token::At; break;
                case u'(': token = Token::Open; break;
                case u')': token = Token::Close; break;
                case u'[': token = Token::OpenBracket; break;
                case u']': token = Token::CloseBracket; break;
                case u'|': token = Token::Union; break;
                case u'+': token = Token::Arithmetic; break;
                case u'-': token = Token::Arithmetic; break;
                default: break;
            }
        }
        lexemes.push_back({token, text.substr(start, i - start)});
    }
    return true;
}

constexpr std::size_t kNoPartner = std::numeric_limits<std::size_t>::max();

bool IsOperator(Token token) {
    return token == Token::Compare || token == Token::Arithmetic || token == Token::Logic ||
           token == Token::Path || token == Token::Union;
}

// Whether the name before "(" calls a function whose value is no node-set.
// The node tests that look like calls, and id(), give node-sets.
bool CallsValueFunction(std::u16string_view name) {
    return name != u"id" && name != u"node" && name != u"text" && name != u"comment" &&
           name != u"processing-instruction" && name.find(u':') == std::u16string_view::npos;
}

// Whether the token before position `at` leaves the step that follows it
// on the context node: not after a path, an axis or a union.
bool StartsOnContextNode(const std::vector<Lexeme>& lexemes, std::size_t at) {
    if (at == 0) return true;
    const Token before = lexemes[at - 1].token;
    return before == Token::Open || before == Token::OpenBracket ||
           (before == Token::Other && lexemes[at - 1].text == u",") ||
           (IsOperator(before) && before != Token::Path && before != Token::Union);
}

// Whether the operand that ends at token `last` (inclusive) is cheap.
bool CheapOperandEndingAt(const std::vector<Lexeme>& lexemes, std::size_t last,
                          const std::vector<std::size_t>& partner) {
    const Lexeme& end = lexemes[last];
    if (end.token == Token::Literal || end.token == Token::Number) return true;
    if (end.token == Token::Name && last >= 1 && lexemes[last - 1].token == Token::At)
        return StartsOnContextNode(lexemes, last - 1);
    if (end.token == Token::Close) {
        const std::size_t open = partner[last];
        return open != kNoPartner && open >= 1 && lexemes[open - 1].token == Token::Name &&
               CallsValueFunction(lexemes[open - 1].text) &&
               StartsOnContextNode(lexemes, open - 1);
    }
    return false;
}

// Whether the token after an operand (at `next`) ends it there: no path,
// predicate or union goes on from it.
bool OperandStopsAt(const std::vector<Lexeme>& lexemes, std::size_t next) {
    if (next >= lexemes.size()) return true;
    const Token token = lexemes[next].token;
    return token != Token::Path && token != Token::OpenBracket && token != Token::Union;
}

// Whether the operand that starts at token `first` is cheap; a unary minus
// is an operator of its own, checked as such.
bool CheapOperandStartingAt(const std::vector<Lexeme>& lexemes, std::size_t first,
                            const std::vector<std::size_t>& partner) {
    if (first >= lexemes.size()) return false;
    const Lexeme& start = lexemes[first];
    if (start.token == Token::Literal || start.token == Token::Number)
        return OperandStopsAt(lexemes, first + 1);
    if (start.token == Token::Arithmetic && start.text == u"-") return true;
    if (start.token == Token::At)
        return first + 1 < lexemes.size() && lexemes[first + 1].token == Token::Name &&
               OperandStopsAt(lexemes, first + 2);
    if (start.token == Token::Name && first + 1 < lexemes.size() &&
        lexemes[first + 1].token == Token::Open && CallsValueFunction(start.text)) {
        const std::size_t close = partner[first + 1];
        return close < lexemes.size() && OperandStopsAt(lexemes, close + 1);
    }
    return false;
}

}  // namespace

bool ConvertsOnlyCheapOperands(std::u16string_view xpath, std::vector<XPathSpan>* attributes) {
    std::vector<Lexeme> lexemes;
    if (!Tokenize(xpath, lexemes)) return false;
    // The partner of each parenthesis, when it has one.
    std::vector<std::size_t> partner(lexemes.size(), kNoPartner);
    std::vector<std::size_t> open;
    for (std::size_t i = 0; i < lexemes.size(); ++i) {
        if (lexemes[i].token == Token::Open) {
            open.push_back(i);
        } else if (lexemes[i].token == Token::Close && !open.empty()) {
            partner[i] = open.back();
            partner[open.back()] = i;
            open.pop_back();
        }
    }
    for (std::size_t i = 0; i < lexemes.size(); ++i) {
        const Token token = lexemes[i].token;
        if (token != Token::Compare && token != Token::Arithmetic) continue;
        // A minus with no operand before it negates what follows.
        const bool unary = lexemes[i].text == u"-" && (i == 0 || !EndsOperand(lexemes[i - 1]));
        if (!unary && (i == 0 || !CheapOperandEndingAt(lexemes, i - 1, partner))) return false;
        if (!CheapOperandStartingAt(lexemes, i + 1, partner)) return false;
        if (attributes == nullptr) continue;
        // The attribute operands: "@" and the name after it.
        const auto note = [&](std::size_t at) {
            const std::size_t offset = static_cast<std::size_t>(lexemes[at].text.data() - xpath.data());
            const std::size_t end = static_cast<std::size_t>(
                lexemes[at + 1].text.data() + lexemes[at + 1].text.size() - xpath.data());
            if (attributes->empty() || attributes->back().offset < offset)
                attributes->push_back({offset, end - offset});
        };
        if (!unary && i >= 2 && lexemes[i - 2].token == Token::At) note(i - 2);
        if (i + 1 < lexemes.size() && lexemes[i + 1].token == Token::At) note(i + 1);
    }
    return true;
}

std::size_t LastStepSeparator(std::u16string_view xpath) {
    // The tokens read before a literal that is not closed are kept: nothing
    // after its quote counts.
    std::vector<Lexeme> lexemes;
    Tokenize(xpath, lexemes);
    std::size_t open = 0;
    std::size_t separator = std::u16string_view::npos;
    for (const Lexeme& lexeme : lexemes) {
        switch (lexeme.token) {
            case Token::Open:
            case Token::OpenBracket:
                ++open;
                break;
            case Token::Close:
            case Token::CloseBracket:
                if (open > 0) --open;
                break;
            case Token::Path:
                if (open == 0)
                    separator = static_cast<std::size_t>(lexeme.text.data() - xpath.data()) +
                                lexeme.text.size() - 1;
                break;
            default:
                break;
        }
    }
    return separator;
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
