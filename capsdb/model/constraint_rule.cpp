#include "capsdb/model/constraint_rule.h"

#include "capsdb/common/binary_archive.h"
#include "capsdb/common/caps_db_error.h"
#include "capsdb/common/item_keys.h"
#include "capsdb/model/caps_item.h"
#include "capsdb/model/caps_model.h"

namespace capsdb {
namespace {

constexpr std::u16string_view kHiddenYes = u"yes";
constexpr char16_t kMacroStart = u'@';

// Smallest complete stored condition: five empty strings.
constexpr std::uint32_t kMinConditionBytes = 5 * 6;

bool StartsWithMacro(const std::u16string& text) {
    return !text.empty() && text.front() == kMacroStart;
}

void ReadStringField(BinaryArchive& archive, std::u16string& field) {
    if (archive.HasMoreThan(4)) {
        archive.ReadString(field);
    }
}

void WriteAttribute(BinaryArchive& archive, const XmlAttributeValue& attribute) {
    archive.WriteByte(attribute.HasValue() ? 1 : 0);
    archive.WriteString(attribute.GetValue());
}

}  // namespace

// ---- ConstraintCondition -----------------------------------------------------

ConstraintCondition::ConstraintCondition(CapsModel* model, std::u16string itemName,
                                         std::u16string op, std::u16string rightHandSide)
    : model_(model),
      rightHandSide_(std::move(rightHandSide)),
      itemName_(std::move(itemName)),
      op_(std::move(op)) {
    Classify();
}

ConstraintCondition::~ConstraintCondition() = default;

void ConstraintCondition::Classify() {
    itemIsMacro_ = StartsWithMacro(itemName_);
    rightIsMacro_ = StartsWithMacro(rightHandSide_);
    if (op_ == keys::kEqualOperator) {
        opCode_ = Operator::Equal;
    } else if (op_ == keys::kNotEqualOperator) {
        opCode_ = Operator::NotEqual;
    } else if (op_ == keys::kIs && rightHandSide_ == keys::kNothing) {
        opCode_ = Operator::IsNothing;
    } else {
        opCode_ = Operator::Other;
    }
}

bool ConstraintCondition::Evaluate() {
    ClearMatch();
    try {
        return EvaluateUnguarded();
    } catch (const CapsDBError&) {
        // A macro, lookup or item that cannot answer: the condition does not
        // hold.
        return false;
    }
}

void ConstraintCondition::ClearMatch() {
    matchedOwnName_ = false;
    if (hasStoredMatch_) {
        matchedName_.clear();
        matchedValue_.clear();
        hasStoredMatch_ = false;
    }
}

void ConstraintCondition::RecordMatch(const std::u16string& name, const std::u16string& value) {
    matchedOwnName_ = false;
    matchedName_ = name;
    matchedValue_ = value;
    hasStoredMatch_ = true;
}

bool ConstraintCondition::EvaluateUnguarded() {
    if (!itemIsMacro_) {
        return MatchesItem(itemName_);
    }
    SharedTextList names = ExpandListMacro(model_, itemName_);
    for (const auto& name : *names) {
        const bool holds = StartsWithMacro(name) ? MatchesMacroItem(name) : MatchesItem(name);
        if (holds) {
            return true;
        }
    }
    return false;
}

std::shared_ptr<ConditionInfo> ConstraintCondition::GetInfo() {
    return std::make_shared<ConditionInfo>(GetMatchedName(), GetMatchedValue(), op_);
}

std::shared_ptr<ConditionInfo> ConstraintCondition::GetDeclaredInfo() {
    return std::make_shared<ConditionInfo>(itemName_, rightHandSide_, op_);
}

bool ConstraintCondition::Matches(const std::u16string& value) {
    if (opCode_ != Operator::Equal && opCode_ != Operator::NotEqual) {
        return false;
    }
    bool equal;
    if (!rightIsMacro_) {
        equal = value == rightHandSide_;
    } else {
        // Expanded anew at every call; the last element counts.
        SharedTextList values = ExpandValueMacro(model_, rightHandSide_, nullptr);
        equal = values->empty() ? value.empty() : value == values->back();
    }
    return opCode_ == Operator::Equal ? equal : !equal;
}

bool ConstraintCondition::Serialize(BinaryArchive& archive) {
    archive.WriteString(itemName_);
    archive.WriteString(op_);
    archive.WriteString(rightHandSide_);
    archive.WriteString(GetMatchedName());
    archive.WriteString(GetMatchedValue());
    return true;
}

bool ConstraintCondition::MatchesMacroItem(const std::u16string& macroText) {
    SharedTextList values = ExpandValueMacro(model_, macroText, nullptr);
    bool holds = false;
    for (const auto& value : *values) {
        if (Matches(value)) {
            holds = true;
            break;
        }
    }
    if (!holds) {
        return false;
    }
    if (macroText == keys::kMacroChapterPagesInputTray) {
        RecordMatch(std::u16string(keys::kChapterPagesInputTray), rightHandSide_);
    } else if (macroText.find(keys::kMacroBasePickOneElement) == std::u16string::npos) {
        RecordMatch(macroText, rightHandSide_);
    } else {
        // '@base_pickoneelement:X,Y' matches as X_Y with the value X_<rhs>.
        // Without its ":" the prefix is empty; without a "," after the ":"
        // the prefix runs to the end and the suffix is empty.
        const std::size_t colon = macroText.find(u':');
        const std::size_t start = colon == std::u16string::npos ? macroText.size() : colon + 1;
        const std::size_t comma = macroText.find(u',', start);
        const std::u16string prefix = macroText.substr(
            start, comma == std::u16string::npos ? std::u16string::npos : comma - start);
        const std::u16string suffix =
            comma == std::u16string::npos ? std::u16string() : macroText.substr(comma + 1);
        RecordMatch(prefix + u"_" + suffix, prefix + u"_" + rightHandSide_);
    }
    return true;
}

bool ConstraintCondition::MatchesItem(const std::u16string& itemName) {
    CapsItem* item = nullptr;
    if (model_) {
        item = &itemName == &itemName_ ? model_->FindItem(itemName, lookup_)
                                       : model_->FindItem(itemName);
    }
    bool holds;
    if (item && !rightIsMacro_) {
        // As Matches, comparing in place.
        const bool equal = item->EffectiveValueEquals(rightHandSide_);
        holds = opCode_ == Operator::Equal ? equal : opCode_ == Operator::NotEqual ? !equal : false;
    } else if (item) {
        holds = Matches(item->GetEffectiveCurrentValue());
    } else {
        holds = opCode_ == Operator::IsNothing;
    }
    if (holds) {
        if (&itemName == &itemName_) {
            matchedOwnName_ = true;
        } else {
            RecordMatch(itemName, rightHandSide_);
        }
    }
    return holds;
}

CapsItem* ConstraintCondition::FindReadItem() {
    if (model_ == nullptr || itemIsMacro_) {
        return nullptr;
    }
    return model_->FindItem(itemName_, lookup_);
}

std::unique_ptr<ConstraintCondition> ReadConstraintCondition(BinaryArchive& archive,
                                                             CapsModel* model) {
    ModelStorage* storage = model ? model->GetReadStorage() : nullptr;
    std::unique_ptr<ConstraintCondition> condition(
        storage ? new (*storage) ConstraintCondition(model) : new ConstraintCondition(model));
    ReadStringField(archive, condition->itemName_);
    ReadStringField(archive, condition->op_);
    ReadStringField(archive, condition->rightHandSide_);
    // The stored match is mostly nothing or the condition's own item name and
    // right-hand side: both are recognised without copying the texts.
    ConstraintCondition& read = *condition;
    if (!read.itemName_.empty() && archive.SkipStringEqualTo(read.itemName_)) {
        if (archive.SkipStringEqualTo(read.rightHandSide_)) {
            read.matchedOwnName_ = true;
        } else {
            read.matchedName_ = read.itemName_;
            ReadStringField(archive, read.matchedValue_);
        }
    } else {
        ReadStringField(archive, read.matchedName_);
        ReadStringField(archive, read.matchedValue_);
    }
    read.hasStoredMatch_ = !read.matchedName_.empty() || !read.matchedValue_.empty();
    condition->Classify();
    return condition;
}

// ---- ConstraintRule ------------------------------------------------------------

ConstraintRule::ConstraintRule(CapsModel* model, const LoginNameSource* loginNames,
                               XmlAttributeValue fixValue, XmlAttributeValue hidden,
                               ConditionList conditions)
    : conditions_(std::move(conditions)),
      hasFixedValue_(fixValue.HasValue()),
      hasHiddenState_(hidden.HasValue()),
      fixValueIsMacro_(StartsWithMacro(fixValue.GetValue())),
      model_(model),
      loginNames_(loginNames),
      fixValue_(std::move(fixValue)),
      hidden_(std::move(hidden)) {}

ConstraintRule::ConstraintRule(CapsModel* model, const LoginNameSource* loginNames,
                               StoredAttribute fixValue, StoredAttribute hidden,
                               ConditionList conditions)
    : conditions_(std::move(conditions)),
      hasFixedValue_(fixValue.present),
      hasHiddenState_(hidden.present),
      fixValueIsMacro_(fixValue.present && StartsWithMacro(fixValue.text)),
      model_(model),
      loginNames_(loginNames),
      fixValue_(fixValue.present ? XmlAttributeValue(std::move(fixValue.text))
                                 : XmlAttributeValue()),
      hidden_(hidden.present ? XmlAttributeValue(std::move(hidden.text)) : XmlAttributeValue()) {}

ConstraintRule::~ConstraintRule() {
    for (auto& condition : conditions_) {
        condition.reset();
    }
}

bool ConstraintRule::HasFixedValue() { return hasFixedValue_; }

SharedTextList ConstraintRule::GetFixedValues() {
    if (fixValueIsMacro_) {
        return ExpandValueMacro(model_, fixValue_.GetValue(), loginNames_);
    }
    if (!constantFixedValues_) {
        constantFixedValues_ = ExpandValueMacro(model_, fixValue_.GetValue(), loginNames_);
    }
    return constantFixedValues_;
}

bool ConstraintRule::HasHiddenState() { return hasHiddenState_; }

bool ConstraintRule::IsHiddenValue() { return hidden_.GetValue() == kHiddenYes; }

bool ConstraintRule::Evaluate() {
    lastResult_ = true;
    for (const auto& condition : conditions_) {
        if (!condition->Evaluate()) {
            lastResult_ = false;
            break;
        }
    }
    return lastResult_;
}

std::shared_ptr<ConstraintInfo> ConstraintRule::GetHeldInfo() {
    auto info = std::make_shared<ConstraintInfo>();
    if (!lastResult_) {
        return info;
    }
    info->conditions.reserve(conditions_.size());
    for (const auto& condition : conditions_) {
        info->conditions.push_back(condition->GetInfo());
    }
    info->held = true;
    return info;
}

std::shared_ptr<ConstraintInfo> ConstraintRule::GetInfo() {
    auto info = std::make_shared<ConstraintInfo>();
    info->conditions.reserve(conditions_.size());
    for (const auto& condition : conditions_) {
        info->conditions.push_back(condition->GetDeclaredInfo());
    }
    info->held = lastResult_;
    info->text = fixValue_.GetValue();
    return info;
}

bool ConstraintRule::GetLastResult() { return lastResult_; }

bool ConstraintRule::Serialize(BinaryArchive& archive) {
    WriteAttribute(archive, fixValue_);
    WriteAttribute(archive, hidden_);
    archive.WriteInt32(static_cast<std::int32_t>(conditions_.size()));
    for (const auto& condition : conditions_) {
        condition->Serialize(archive);
    }
    archive.WriteByte(lastResult_ ? 1 : 0);
    return true;
}

std::unique_ptr<ConstraintRule> ReadConstraintRule(BinaryArchive& archive, CapsModel* model,
                                                   const LoginNameSource* loginNames) {
    // A flag byte and a text each: present when the flag is 1 (the text of
    // an absent attribute is dropped).
    ConstraintRule::StoredAttribute attributes[2];
    for (ConstraintRule::StoredAttribute& attribute : attributes) {
        std::uint8_t flag = 0;
        archive.ReadByte(flag);
        attribute.present = flag == 1;
        if (attribute.present) {
            ReadStringField(archive, attribute.text);
        } else if (archive.HasMoreThan(4)) {
            archive.SkipString();  // the text of an absent attribute is not kept
        }
    }
    ModelStorage* storage = model ? model->GetReadStorage() : nullptr;
    ConditionList conditions{ConditionList::allocator_type(storage)};
    std::int32_t count = 0;
    if (archive.ReadInt32(count) && count > 0) {
        conditions.reserve(BoundedReserve(archive, count, kMinConditionBytes));
        for (std::int32_t i = 0; i < count && ContinueCountedRead(archive, i, kMinConditionBytes);
             ++i) {
            conditions.push_back(ReadConstraintCondition(archive, model));
        }
    }
    std::unique_ptr<ConstraintRule> rule(
        storage ? new (*storage) ConstraintRule(model, loginNames, std::move(attributes[0]),
                                                std::move(attributes[1]), std::move(conditions))
                : new ConstraintRule(model, loginNames, std::move(attributes[0]),
                                     std::move(attributes[1]), std::move(conditions)));
    std::uint8_t last = 0;
    if (archive.ReadByte(last)) {
        rule->lastResult_ = last != 0;
    }
    return rule;
}

}  // namespace capsdb
