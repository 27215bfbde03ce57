#include "capsdb/psd/psd_conditions.h"

#include "capsdb/xml/xml_selection.h"
#include "capsdb/psd/psd_element_index.h"
#include "capsdb/psd/psd_keywords.h"

namespace capsdb {

std::optional<ConditionExpression> SplitConditionExpression(std::u16string_view expression) {
    const std::size_t first = expression.find(u' ');
    if (first == std::u16string_view::npos) return std::nullopt;
    const std::size_t second = expression.find(u' ', first + 1);
    if (second == std::u16string_view::npos) return std::nullopt;
    const std::size_t third = expression.find(u' ', second + 1);
    ConditionExpression pieces;
    pieces.item = std::u16string(expression.substr(0, first));
    pieces.op = std::u16string(expression.substr(first + 1, second - first - 1));
    pieces.value = std::u16string(third == std::u16string_view::npos
                                      ? expression.substr(second + 1)
                                      : expression.substr(second + 1, third - second - 1));
    return pieces;
}

std::unique_ptr<ConstraintCondition> ReadPsdCondition(const XmlElement& element, CapsModel* model) {
    return ReadPsdCondition(element.GetAttribute(psd::kExpression), model);
}

std::unique_ptr<ConstraintCondition> ReadPsdCondition(const XmlAttributeValue& expression,
                                                      CapsModel* model) {
    if (!expression.HasValue()) return nullptr;
    std::optional<ConditionExpression> pieces = SplitConditionExpression(expression.GetValue());
    if (!pieces) return nullptr;
    return std::make_unique<ConstraintCondition>(model, std::move(pieces->item),
                                                 std::move(pieces->op), std::move(pieces->value));
}

std::unique_ptr<ConstraintCondition> ReadPsdCondition(const PsdElement& element, CapsModel* model) {
    std::string scratch;
    std::string_view expression;
    if (!element.ViewAttributeText(psd::kExpression, scratch, expression)) return nullptr;
    const std::size_t first = expression.find(' ');
    if (first == std::string_view::npos) return nullptr;
    const std::size_t second = expression.find(' ', first + 1);
    if (second == std::string_view::npos) return nullptr;
    const std::size_t third = expression.find(' ', second + 1);
    const std::string_view value = third == std::string_view::npos
                                       ? expression.substr(second + 1)
                                       : expression.substr(second + 1, third - second - 1);
    return std::make_unique<ConstraintCondition>(
        model, WidenText(expression.substr(0, first)),
        WidenText(expression.substr(first + 1, second - first - 1)), WidenText(value));
}

ConditionList& ReadPsdConditions(ConditionList& out, const XmlDocumentHolder& holder,
                                 std::u16string_view elementPath, CapsModel* model) {
    std::u16string path(elementPath);
    path += u"/";
    path += psd::kCondition;
    for (const XmlElement& element : SelectXmlElements(holder, std::move(path))) {
        if (auto condition = ReadPsdCondition(element, model)) out.push_back(std::move(condition));
    }
    return out;
}

}  // namespace capsdb
