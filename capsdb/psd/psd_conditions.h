#pragma once
// Conditions of constraint rules as PSD-style documents write them: a
// "condition" element whose "expression" attribute holds the item, the
// operator and the value, separated by single spaces ("duplex == off").
// The model documents and the action document share this reading.
#include <optional>
#include <string>
#include <string_view>

#include "capsdb/xml/xml_document.h"
#include "capsdb/model/constraint_rule.h"

namespace capsdb {

class CapsModel;
class PsdElement;
class XmlDocumentHolder;

// The three pieces of a condition expression.
struct ConditionExpression {
    std::u16string item;
    std::u16string op;
    std::u16string value;

    friend bool operator==(const ConditionExpression&, const ConditionExpression&) = default;
};

// Cuts the expression at the space character (U+0020 only): the item is the
// text before the first space, the operator the text between the first and
// the second space, the value the text after the second space up to the next
// space or the end; anything after a third space is ignored. Nothing with
// fewer than two spaces.
std::optional<ConditionExpression> SplitConditionExpression(std::u16string_view expression);

// A new condition for the model from the element's "expression" attribute;
// null when the attribute is absent or the expression has fewer than two
// spaces. Any operator text is accepted.
std::unique_ptr<ConstraintCondition> ReadPsdCondition(const XmlElement& element, CapsModel* model);
// The same from the value of an "expression" attribute.
std::unique_ptr<ConstraintCondition> ReadPsdCondition(const XmlAttributeValue& expression,
                                                      CapsModel* model);
// The same from an element read in place (PsdElement): the expression is cut
// in the document's UTF-8 text, where U+0020 is the byte 0x20 and no other
// character holds that byte, so the pieces are those of the UTF-16 text.
std::unique_ptr<ConstraintCondition> ReadPsdCondition(const PsdElement& element, CapsModel* model);

// Selects `elementPath` + "/condition" in the holder's document and appends
// the condition of each selected element, in document order, to `out`;
// elements that give no condition are left out. Answers `out`. Nothing is
// raised except an allocation failure.
ConditionList& ReadPsdConditions(ConditionList& out, const XmlDocumentHolder& holder,
                                 std::u16string_view elementPath, CapsModel* model);

}  // namespace capsdb
