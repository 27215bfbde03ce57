/*
 * Answers element selection for document holders and reads the shape of XPath text through
 * ReadXPathTokens. SelectXmlElements asks the holder's SelectIndexed first, falls back to the
 * document's own evaluation, and turns any exception from either into an empty list.
 * LastStepSeparator and ReadsOnlyItsOwnChildren both walk the token list and track how many
 * brackets and parentheses are open, so only top-level tokens decide their answers.
 */
#include "capsdb/xml/xml_selection.h"

#include "capsdb/xml/xml_path_evaluator.h"

namespace capsdb {

// The base holder keeps no index, so every path falls through to the document's own evaluation.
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
                // A stray closer leaves the depth at zero instead of wrapping, so later separators
                // still count.
                if (open > 0) --open;
                break;
            case XPathToken::Kind::Slash:
            case XPathToken::Kind::DoubleSlash:
                // token.end - 1 is the last character of the slash token, so for "//" the second
                // '/' is kept. A '/' inside a literal is part of the Literal token and never
                // reaches here.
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
                // id() selects elements anywhere in the document by their IDs, not only children
                // of the candidate element.
                if (prefixed(token) || (text(token) == u"id" && isCall(i))) return false;
                break;
            default:
                break;
        }
    }
    // A '[' that is never closed leaves open above zero, so the step is refused.
    return open == 0;
}

}  // namespace capsdb
