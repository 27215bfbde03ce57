#include "capsdb/common/xpath_literal.h"

namespace capsdb {

std::u16string XPathLiteral(std::u16string_view text) {
    const bool hasApostrophe = text.find(u'\'') != std::u16string_view::npos;
    const bool hasQuote = text.find(u'"') != std::u16string_view::npos;
    if (!hasApostrophe) {
        std::u16string literal = u"'";
        literal += text;
        literal += u'\'';
        return literal;
    }
    if (!hasQuote) {
        std::u16string literal = u"\"";
        literal += text;
        literal += u'"';
        return literal;
    }
    // Both quote kinds: split at the apostrophes. Each run between them is
    // quoted with apostrophes (it may hold quotation marks), each apostrophe
    // becomes "'". The text holds at least one of each kind, so concat()
    // always receives the two arguments it needs.
    std::u16string literal = u"concat(";
    bool first = true;
    auto addPart = [&](std::u16string_view part) {
        if (!first) literal += u", ";
        literal += part;
        first = false;
    };
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t quote = text.find(u'\'', start);
        const std::size_t end = quote == std::u16string_view::npos ? text.size() : quote;
        if (end > start) {
            std::u16string run = u"'";
            run += text.substr(start, end - start);
            run += u'\'';
            addPart(run);
        }
        if (quote == std::u16string_view::npos) break;
        addPart(u"\"'\"");
        start = quote + 1;
    }
    literal += u')';
    return literal;
}

}  // namespace capsdb
