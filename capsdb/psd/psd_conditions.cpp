/*
 * Turns the "expression" attribute of PSD condition elements into ConstraintCondition objects for
 * a model. One splitter, CutExpression, serves both text forms. SplitConditionExpression applies
 * it to UTF-16 attribute values, and the PsdElement overload applies it to UTF-8 text before
 * widening each piece. ReadPsdConditions selects the condition children under a path and appends
 * each one that reads.
 */
#include "capsdb/psd/psd_conditions.h"

#include "capsdb/xml/xml_selection.h"
#include "capsdb/psd/psd_element_index.h"
#include "capsdb/psd/psd_keywords.h"

namespace capsdb {

namespace {

// The item, operator and value of an expression, as views of its text.
template <class Char>
struct ExpressionPieces {
    std::basic_string_view<Char> item;
    std::basic_string_view<Char> op;
    std::basic_string_view<Char> value;
};

// The one rule that cuts an expression, for its UTF-16 text and for its
// UTF-8 text alike (the space is the same single unit in both). False when
// it has fewer than two spaces.
template <class Char>
bool CutExpression(std::basic_string_view<Char> expression, ExpressionPieces<Char>& pieces) {
    // Trace of "duplex == off": first=6, second=9, third=npos, so item="duplex",
    // op=substr(7,2)="==" and value=substr(10)="off".
    constexpr Char kSpace = static_cast<Char>(' ');
    using View = std::basic_string_view<Char>;
    const std::size_t first = expression.find(kSpace);
    if (first == View::npos) return false;
    const std::size_t second = expression.find(kSpace, first + 1);
    if (second == View::npos) return false;
    // A third space only ends the value, so "a = b c" gives value "b". Adjacent spaces give empty
    // pieces: "a  b" gives op "" and value "b".
    const std::size_t third = expression.find(kSpace, second + 1);
    pieces.item = expression.substr(0, first);
    pieces.op = expression.substr(first + 1, second - first - 1);
    // When the second space is last, as in "a = ", the value is empty and the cut still succeeds.
    pieces.value =
        expression.substr(second + 1, third == View::npos ? View::npos : third - second - 1);
    return true;
}

}  // namespace

std::optional<ConditionExpression> SplitConditionExpression(std::u16string_view expression) {
    ExpressionPieces<char16_t> pieces;
    if (!CutExpression(expression, pieces)) return std::nullopt;
    return ConditionExpression{std::u16string(pieces.item), std::u16string(pieces.op),
                               std::u16string(pieces.value)};
}

std::unique_ptr<ConstraintCondition> ReadPsdCondition(const XmlElement& element, CapsModel* model) {
    return ReadPsdCondition(element.GetAttribute(psd::kExpression), model);
}

std::unique_ptr<ConstraintCondition> ReadPsdCondition(const XmlAttributeValue& expression,
                                                      CapsModel* model) {
    // An absent attribute gives null before any splitting, the same result as a malformed
    // expression.
    if (!expression.HasValue()) return nullptr;
    std::optional<ConditionExpression> pieces = SplitConditionExpression(expression.GetValue());
    if (!pieces) return nullptr;
    return std::make_unique<ConstraintCondition>(model, std::move(pieces->item),
                                                 std::move(pieces->op), std::move(pieces->value));
}

std::unique_ptr<ConstraintCondition> ReadPsdCondition(const PsdElement& element, CapsModel* model) {
    std::string scratch;
    std::string_view expression;
    // The pieces below are views into expression's text. They are widened into owned strings while
    // scratch is still in scope.
    if (!element.ViewAttributeText(psd::kExpression, scratch, expression)) return nullptr;
    ExpressionPieces<char> pieces;
    if (!CutExpression(expression, pieces)) return nullptr;
    return std::make_unique<ConstraintCondition>(model, WidenText(pieces.item),
                                                 WidenText(pieces.op), WidenText(pieces.value));
}

ConditionList& ReadPsdConditions(ConditionList& out, const XmlDocumentHolder& holder,
                                 std::u16string_view elementPath, CapsModel* model) {
    // The selection path is elementPath, a slash, then the condition keyword, so each selected
    // element is a condition child of what elementPath selects.
    std::u16string path(elementPath);
    path += u"/";
    path += psd::kCondition;
    for (const XmlElement& element : SelectXmlElements(holder, std::move(path))) {
        // Expressions with fewer than two spaces give null and are skipped. `out` is appended to,
        // never cleared, so earlier entries stay.
        if (auto condition = ReadPsdCondition(element, model)) out.push_back(std::move(condition));
    }
    return out;
}

}  // namespace capsdb
