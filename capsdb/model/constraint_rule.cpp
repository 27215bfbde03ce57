#include "capsdb/model/constraint_rule.h"

#include "capsdb/common/binary_archive.h"
#include "capsdb/common/caps_db_error.h"
#include "capsdb/common/item_keys.h"
#include "capsdb/common/never_destroyed.h"
#include "capsdb/model/caps_item.h"
#include "capsdb/model/caps_model.h"
#include "capsdb/model/chain_run_scope.h"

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

// A string field where ReadStringField would read a text (the empty text
// when it would leave the text empty).
[[gnu::always_inline]] inline StoredString ReadStoredField(BinaryArchive& archive) {
    StoredString field;
    if (archive.HasMoreThan(4)) {
        archive.ReadStringBytes(field.bytes, field.count);
    }
    return field;
}

// Reads a flag byte and a text into `attribute`: present when the flag is 1
// (the text of an absent attribute is skipped). Answers whether it is
// present; `isMacro` (may be null) whether its text is a macro.
bool ReadAttribute(BinaryArchive& archive, XmlAttributeValue& attribute, bool* isMacro) {
    std::uint8_t flag = 0;
    archive.ReadByte(flag);
    if (flag != 1) {
        if (archive.HasMoreThan(4)) archive.SkipString();
        return false;
    }
    std::u16string& text = attribute.SetPresent();
    text.clear();
    ReadStringField(archive, text);
    if (isMacro) *isMacro = StartsWithMacro(text);
    return true;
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
      own_(new OwnTexts{ConditionText(std::move(itemName)), ConditionText(std::move(op)),
                        ConditionText(std::move(rightHandSide))}) {
    item_ = &own_->item;
    op_ = &own_->op;
    rightHandSide_ = &own_->rightHandSide;
    Classify();
}

const std::u16string& ConstraintCondition::NoText() {
    // Never destroyed, and on no heap: conditions may be asked during static
    // destruction, and nothing stays behind when the module is unloaded.
    static const NeverDestroyed<std::u16string> none;
    return none.Get();
}

void ConstraintCondition::Classify() {
    itemIsMacro_ = item_->Has(ConditionText::kMacro);
    rightIsMacro_ = rightHandSide_->Has(ConditionText::kMacro);
    if (op_->Has(ConditionText::kEqual)) {
        opCode_ = Operator::Equal;
    } else if (op_->Has(ConditionText::kNotEqual)) {
        opCode_ = Operator::NotEqual;
    } else if (op_->Has(ConditionText::kIs) && rightHandSide_->Has(ConditionText::kNothing)) {
        opCode_ = Operator::IsNothing;
    } else {
        opCode_ = Operator::Other;
    }
}

bool ConstraintCondition::Evaluate() {
    // The run's work: one unit and the texts the evaluation compares (the
    // macros it expands are charged by the expansion).
    ChainRunScope::ChargeText(item_->text.size() + rightHandSide_->text.size());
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
        match_->name.clear();
        match_->value.clear();
        hasStoredMatch_ = false;
    }
}

void ConstraintCondition::RecordMatch(const std::u16string& name, const std::u16string& value) {
    matchedOwnName_ = false;
    if (!match_) match_ = std::make_unique<StoredMatch>();
    match_->name = name;
    match_->value = value;
    hasStoredMatch_ = true;
}

bool ConstraintCondition::EvaluateUnguarded() {
    if (!itemIsMacro_) {
        return MatchesItem(item_->text);
    }
    SharedTextList names = ExpandListMacro(model_, item_->text);
    for (const auto& name : *names) {
        const bool holds = StartsWithMacro(name) ? MatchesMacroItem(name) : MatchesItem(name);
        if (holds) {
            return true;
        }
    }
    return false;
}

std::shared_ptr<ConditionInfo> ConstraintCondition::GetInfo() {
    return std::make_shared<ConditionInfo>(GetMatchedName(), GetMatchedValue(), op_->text);
}

std::shared_ptr<ConditionInfo> ConstraintCondition::GetDeclaredInfo() {
    return std::make_shared<ConditionInfo>(item_->text, rightHandSide_->text, op_->text);
}

MacroValues ConstraintCondition::ReadRightHandSide() {
    return ReadValueMacro(model_, rightHandSide_->text);
}

bool ConstraintCondition::Matches(const std::u16string& value) {
    if (opCode_ != Operator::Equal && opCode_ != Operator::NotEqual) {
        return false;
    }
    bool equal;
    if (!rightIsMacro_) {
        equal = ChainRunScope::CountedEquals(value, rightHandSide_->text);
    } else {
        // Expanded anew at every call; the last element counts (the empty
        // text for an empty expansion).
        equal = ChainRunScope::CountedEquals(value, ReadRightHandSide().Last().text);
    }
    return opCode_ == Operator::Equal ? equal : !equal;
}

bool ConstraintCondition::Serialize(BinaryArchive& archive) {
    archive.WriteString(item_->text);
    archive.WriteString(op_->text);
    archive.WriteString(rightHandSide_->text);
    archive.WriteString(GetMatchedName());
    archive.WriteString(GetMatchedValue());
    return true;
}

bool ConstraintCondition::MatchesMacroItem(const std::u16string& macroText) {
    // The values are tried in order until one matches: whether one does is
    // whether one equals (or, for "!=", differs from) the comparison text,
    // which is the same for every value. Both sides are read in place, in
    // the order of the comparisons: the values, then the right-hand side.
    const MacroValues values = ReadValueMacro(model_, macroText);
    if (values.Empty() || (opCode_ != Operator::Equal && opCode_ != Operator::NotEqual)) {
        return false;
    }
    MacroValues right;
    if (rightIsMacro_) {
        right = ReadRightHandSide();
    }
    bool holds;
    if (values.StillHeld()) {
        const ReadValue compared = rightIsMacro_ ? right.Last() : ReadValue{rightHandSide_->text};
        holds = values.AnyComparing(compared, opCode_ == Operator::Equal);
    } else {
        // Reading the right-hand side rewrote the item value that the
        // values show (a table whose read rewrites another): the values are
        // copied and compared one by one, each counted by its length.
        holds = false;
        const SharedTextList copies = ExpandValueMacro(model_, macroText, nullptr);
        for (const auto& value : *copies) {
            if (Matches(value)) {
                holds = true;
                break;
            }
        }
    }
    if (!holds) {
        return false;
    }
    const std::u16string& rightHandSide = rightHandSide_->text;
    if (macroText == keys::kMacroChapterPagesInputTray) {
        RecordMatch(std::u16string(keys::kChapterPagesInputTray), rightHandSide);
    } else if (macroText.find(keys::kMacroBasePickOneElement) == std::u16string::npos) {
        RecordMatch(macroText, rightHandSide);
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
        RecordMatch(prefix + u"_" + suffix, prefix + u"_" + rightHandSide);
    }
    return true;
}

bool ConstraintCondition::MatchesItem(const std::u16string& itemName) {
    const bool ownName = &itemName == &item_->text;
    CapsItem* item = nullptr;
    if (model_) {
        item = ownName ? model_->FindItem(itemName, item_->lookup) : model_->FindItem(itemName);
    }
    bool holds;
    if (item && rightIsMacro_ && item->IsExternalValue()) {
        // A value held outside is asked for first, as Matches compares it.
        holds = Matches(item->GetEffectiveCurrentValue());
    } else if (item && (opCode_ == Operator::Equal || opCode_ == Operator::NotEqual)) {
        // As Matches, comparing the item's value in place: reading it with
        // the item's own value or a held one renews no value.
        bool equal;
        if (!rightIsMacro_) {
            equal = item->EffectiveValueEquals(rightHandSide_->text);
        } else {
            const MacroValues right = ReadRightHandSide();
            const ReadValue compared = right.Last();
            CapsItem* base = item->GetBaseItem();
            const std::u16string* held = item->HeldEffectiveValue();
            // Two values that items hold: the model may know the outcome.
            equal = held != nullptr && base != nullptr && compared.item != nullptr
                        ? ReadValuesEqual(model_, ReadValue{*held, base, base->GetValueVersion()},
                                          compared)
                        : item->EffectiveValueEquals(compared.text);
        }
        holds = opCode_ == Operator::Equal ? equal : !equal;
    } else if (item) {
        holds = false;
    } else {
        holds = opCode_ == Operator::IsNothing;
    }
    if (holds) {
        if (ownName) {
            matchedOwnName_ = true;
        } else {
            RecordMatch(itemName, rightHandSide_->text);
        }
    }
    return holds;
}

CapsItem* ConstraintCondition::FindReadItem() {
    if (model_ == nullptr || itemIsMacro_) {
        return nullptr;
    }
    return model_->FindItem(item_->text, item_->lookup);
}

std::unique_ptr<ConstraintCondition> ConstraintCondition::Read(BinaryArchive& archive,
                                                               CapsModel* model,
                                                               ModelStorage* storage,
                                                               ConditionTextPool* pool) {
    std::unique_ptr<ConstraintCondition> condition(
        storage ? new (*storage) ConstraintCondition(model) : new ConstraintCondition(model));
    ConstraintCondition& read = *condition;
    const StoredString item = ReadStoredField(archive);
    const StoredString op = ReadStoredField(archive);
    const StoredString rightHandSide = ReadStoredField(archive);
    if (pool) {
        read.item_ = pool->Intern(item);
        read.op_ = pool->InternRepeated(op);
        read.rightHandSide_ = pool->Intern(rightHandSide);
    }
    if (!read.item_ || !read.op_ || !read.rightHandSide_) {
        read.own_.reset(new OwnTexts{ConditionText(item.Text()), ConditionText(op.Text()),
                                     ConditionText(rightHandSide.Text())});
        read.item_ = &read.own_->item;
        read.op_ = &read.own_->op;
        read.rightHandSide_ = &read.own_->rightHandSide;
    }
    // The stored match is mostly nothing or the condition's own item name and
    // right-hand side: both are recognised without copying the texts.
    const StoredString matchedName = ReadStoredField(archive);
    const StoredString matchedValue = ReadStoredField(archive);
    if (!matchedName.IsEmptyText() || !matchedValue.IsEmptyText()) {
        const bool ownName = matchedName.SameBytes(item) || matchedName.HoldsText(read.item_->text);
        if (ownName && (matchedValue.SameBytes(rightHandSide) ||
                        matchedValue.HoldsText(read.rightHandSide_->text))) {
            read.matchedOwnName_ = true;
        } else {
            read.match_.reset(new StoredMatch{matchedName.Text(), matchedValue.Text()});
            read.hasStoredMatch_ = true;
        }
    }
    read.Classify();
    return condition;
}

std::unique_ptr<ConstraintCondition> ReadConstraintCondition(BinaryArchive& archive,
                                                             CapsModel* model) {
    ModelStorage* storage = model ? model->GetReadStorage() : nullptr;
    return ConstraintCondition::Read(archive, model, storage, ConditionTextPool::ForReading(model));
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
                               ModelStorage* storage)
    : conditions_(ConditionList::allocator_type(storage)), model_(model), loginNames_(loginNames) {}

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
    ChainRunScope::ChargeWork(1);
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
    ModelStorage* storage = model ? model->GetReadStorage() : nullptr;
    std::unique_ptr<ConstraintRule> rule(storage ? new (*storage)
                                                       ConstraintRule(model, loginNames, storage)
                                                 : new ConstraintRule(model, loginNames, nullptr));
    ConstraintRule& read = *rule;
    read.hasFixedValue_ = ReadAttribute(archive, read.fixValue_, &read.fixValueIsMacro_);
    read.hasHiddenState_ = ReadAttribute(archive, read.hidden_, nullptr);
    std::int32_t count = 0;
    if (archive.ReadInt32(count) && count > 0) {
        ConditionList& conditions = read.conditions_;
        conditions.reserve(BoundedReserve(archive, count, kMinConditionBytes));
        ConditionTextPool* pool = ConditionTextPool::ForReading(model);
        for (std::int32_t i = 0; i < count && ContinueCountedRead(archive, i, kMinConditionBytes);
             ++i) {
            conditions.push_back(ConstraintCondition::Read(archive, model, storage, pool));
        }
    }
    std::uint8_t last = 0;
    if (archive.ReadByte(last)) {
        read.lastResult_ = last != 0;
    }
    return rule;
}

}  // namespace capsdb
