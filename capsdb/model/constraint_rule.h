#pragma once
// Constraint conditions and rules. A rule is the conjunction of its
// conditions; a condition compares one item's value (or the values a macro
// stands for) with a right-hand side.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "capsdb/xml/xml_document.h"
#include "capsdb/model/caps_model.h"
#include "capsdb/model/condition_text_pool.h"
#include "capsdb/model/item_records.h"
#include "capsdb/model/model_storage.h"
#include "capsdb/model/value_macros.h"

namespace capsdb {

class BinaryArchive;
class ConstraintRule;
class LoginNameSource;

class ConstraintCondition : public ModelStoredObject {
public:
    // `model` is where item names are looked up and macros expanded; it is
    // not owned and may be null (no item is then found).
    ConstraintCondition(CapsModel* model, std::u16string itemName, std::u16string op,
                        std::u16string rightHandSide);
    ConstraintCondition(const ConstraintCondition&) = delete;
    ConstraintCondition& operator=(const ConstraintCondition&) = delete;
    // Inline, so that a rule's owner can delete its conditions without an
    // out-of-line call where the condition is known to be a plain one.
    virtual ~ConstraintCondition() = default;

    // Whether the condition holds now; records what it matched. A CapsDBError
    // raised by a macro, a lookup or an item counts as "does not hold".
    virtual bool Evaluate();
    // {matched name, matched value, operator} of the last evaluation.
    virtual std::shared_ptr<ConditionInfo> GetInfo();
    // {item name, right-hand side, operator} as declared.
    virtual std::shared_ptr<ConditionInfo> GetDeclaredInfo();
    // Compares one value with the right-hand side (the last element of its
    // expansion when it is a macro) under the operator.
    virtual bool Matches(const std::u16string& value);
    // Appends item name, operator, right-hand side, matched name and matched
    // value as five strings; true.
    virtual bool Serialize(BinaryArchive& archive);
    // The test for a left-hand name that is a value macro.
    virtual bool MatchesMacroItem(const std::u16string& macroText);
    // The test for a plain item name.
    virtual bool MatchesItem(const std::u16string& itemName);

    const std::u16string& GetItemName() const { return item_->text; }
    const std::u16string& GetOperator() const { return op_->text; }
    const std::u16string& GetRightHandSide() const { return rightHandSide_->text; }
    // What the last evaluation matched; empty when it matched nothing.
    const std::u16string& GetMatchedName() const {
        return matchedOwnName_ ? item_->text : match_ ? match_->name : NoText();
    }
    const std::u16string& GetMatchedValue() const {
        return matchedOwnName_ ? rightHandSide_->text : match_ ? match_->value : NoText();
    }
    CapsModel* GetModel() const { return model_; }
    // The item that a plain item name stands for in the condition's model
    // (the item an evaluation compares); null for a name the model does not
    // hold, for a macro name and without a model. Changes nothing that an
    // evaluation or a snapshot shows.
    CapsItem* FindReadItem();

private:
    friend std::unique_ptr<ConstraintCondition> ReadConstraintCondition(BinaryArchive& archive,
                                                                        CapsModel* model);
    friend std::unique_ptr<ConstraintRule> ReadConstraintRule(BinaryArchive& archive,
                                                              CapsModel* model,
                                                              const LoginNameSource* loginNames);
    // The reader of both: texts that `pool` (may be null) holds are taken
    // from it, the others are kept by the condition.
    static std::unique_ptr<ConstraintCondition> Read(BinaryArchive& archive, CapsModel* model,
                                                     ModelStorage* storage,
                                                     ConditionTextPool* pool);
    // The texts of a condition that holds its own (made outside an archive
    // read, or with a text that no pool holds).
    struct OwnTexts {
        ConditionText item;
        ConditionText op;
        ConditionText rightHandSide;
    };
    // A match other than the condition's own name and right-hand side.
    struct StoredMatch {
        std::u16string name;
        std::u16string value;
    };
    static const std::u16string& NoText();

    // The empty condition of the archive reader; its texts are set before it
    // is given out.
    explicit ConstraintCondition(CapsModel* model) : model_(model) {}
    bool EvaluateUnguarded();
    // The right-hand side macro's expansion (see ReadValueMacro).
    MacroValues ReadRightHandSide();
    // Derives the flags below from the texts; run whenever they are set.
    void Classify();
    void ClearMatch();
    void RecordMatch(const std::u16string& name, const std::u16string& value);

    // What every evaluation reads comes first, so that an evaluation touches
    // as few cache lines as it can.
    CapsModel* model_;
    // The texts, in own_ or in the pool that the model holds
    // (CapsModel::HoldConditionTexts).
    const ConditionText* item_ = nullptr;
    const ConditionText* op_ = nullptr;
    const ConditionText* rightHandSide_ = nullptr;
    // Facts about the texts, fixed once they are set, so that an evaluation
    // does not read the texts again.
    enum class Operator : std::uint8_t { Equal, NotEqual, IsNothing, Other };
    Operator opCode_ = Operator::Other;
    bool itemIsMacro_ = false;
    bool rightIsMacro_ = false;
    // The match is the condition's own item name and right-hand side (the
    // common case, recorded without copying the texts).
    bool matchedOwnName_ = false;
    // match_ holds text.
    bool hasStoredMatch_ = false;
    std::unique_ptr<StoredMatch> match_;  // made when first needed
    std::unique_ptr<OwnTexts> own_;
};

using ConditionList = std::vector<std::unique_ptr<ConstraintCondition>,
                                  StorageAllocator<std::unique_ptr<ConstraintCondition>>>;

// Final, with the destructor inline, so that the owners of rules (entries and
// items) delete them without a virtual call.
class ConstraintRule final : public ModelStoredObject {
public:
    // The attributes are copied; the rule takes the conditions over. `model`
    // and `loginNames` are not owned; `loginNames` (may be null) is the
    // login-name source of the fixvalue's expansion.
    ConstraintRule(CapsModel* model, const LoginNameSource* loginNames, XmlAttributeValue fixValue,
                   XmlAttributeValue hidden, ConditionList conditions);
    ConstraintRule(const ConstraintRule&) = delete;
    ConstraintRule& operator=(const ConstraintRule&) = delete;
    // The conditions go with their list: one pass over it.
    virtual ~ConstraintRule() = default;

    virtual bool HasFixedValue();
    // The fixvalue text expanded as a value macro, whether or not the
    // attribute is present. A text that is no macro stands for itself: its
    // list is made once and shared by every call (callers only read it).
    virtual SharedTextList GetFixedValues();
    // The fixvalue text when it is no macro (the one element that
    // GetFixedValues lists), without making the list; null for a macro.
    const std::u16string* GetConstantFixedValue() const {
        return fixValueIsMacro_ ? nullptr : &fixValue_.GetValue();
    }
    virtual bool HasHiddenState();
    // The hidden text is exactly "yes".
    virtual bool IsHiddenValue();
    // Evaluates the conditions in order, stopping at the first that does not
    // hold; records and answers the outcome (true without conditions).
    virtual bool Evaluate();
    // The matched conditions when the rule held at its last evaluation; an
    // empty record otherwise.
    virtual std::shared_ptr<ConstraintInfo> GetHeldInfo();
    // Every declared condition, the last outcome and the fixvalue text.
    virtual std::shared_ptr<ConstraintInfo> GetInfo();
    virtual bool GetLastResult();
    virtual bool Serialize(BinaryArchive& archive);

    const XmlAttributeValue& GetFixValueAttribute() const { return fixValue_; }
    const XmlAttributeValue& GetHiddenAttribute() const { return hidden_; }
    const ConditionList& GetConditions() const { return conditions_; }
    CapsModel* GetModel() const { return model_; }
    const LoginNameSource* GetLoginNames() const { return loginNames_; }

private:
    friend std::unique_ptr<ConstraintRule> ReadConstraintRule(BinaryArchive& archive,
                                                              CapsModel* model,
                                                              const LoginNameSource* loginNames);
    // The empty rule of the archive reader, filled in place as it is read;
    // its conditions' list takes its memory from `storage` (may be null).
    ConstraintRule(CapsModel* model, const LoginNameSource* loginNames, ModelStorage* storage);

    // Evaluation state first (see ConstraintCondition), then the attributes.
    ConditionList conditions_;
    bool lastResult_ = false;
    bool hasFixedValue_ = false;
    bool hasHiddenState_ = false;
    bool fixValueIsMacro_ = false;
    CapsModel* model_;
    const LoginNameSource* loginNames_;
    XmlAttributeValue fixValue_;
    XmlAttributeValue hidden_;
    SharedTextList constantFixedValues_;  // made on first use; see GetFixedValues
};

using RuleList =
    std::vector<std::unique_ptr<ConstraintRule>, StorageAllocator<std::unique_ptr<ConstraintRule>>>;

// Read a condition or rule in the form their Serialize writes. Fields that do
// not fit before the read limit keep their initial values; nothing is
// reported. A damaged condition count never reserves more than the remaining
// bytes could hold.
std::unique_ptr<ConstraintCondition> ReadConstraintCondition(BinaryArchive& archive,
                                                             CapsModel* model);
std::unique_ptr<ConstraintRule> ReadConstraintRule(BinaryArchive& archive, CapsModel* model,
                                                   const LoginNameSource* loginNames);

}  // namespace capsdb
