#pragma once
// Quoting of texts that are put into XPath expressions as string literals.
#include <string>
#include <string_view>

namespace capsdb {

// The XPath 1.0 expression that evaluates to exactly `text`, for use where
// a name is compared in a path, as in /psd/model[@id=<literal>]:
// - 'text' when the text holds no apostrophe (every ordinary name);
// - "text" when it holds an apostrophe but no quotation mark;
// - otherwise concat(...) of apostrophe-quoted runs and "'" pieces.
// A name therefore can never end the literal early and change what the
// expression selects.
std::u16string XPathLiteral(std::u16string_view text);

}  // namespace capsdb
