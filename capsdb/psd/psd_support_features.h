#pragma once
// The hidden features that every model read from its PSD documents gains:
// whether the model can print duplex, collate and staple with the options
// that are installed ("supportduplex", "supportcollate", "supportstaple"),
// and the values that some model documents leave out ("enablecollate",
// "controllerplatformtype", "withencryption"). They are added before a built
// model is written to the host cache or exported as a precompiled member, so
// they are part of every stored model; a model read back from its archive
// does not pass here again.
//
// The features are read from the index of the model's item elements that
// the loader has already built (the elements /psd/model[@id= '{model id}']/item
// selects, with their entries, constraints and conditions), so adding them
// takes no further walk over the document. Each selection below stands for
// what the corresponding XPath text selects in the model document:
//   items named S              {item path}[@name='S']
//   their entries              {item path}[@name='S']/pickone
//   their constraints          {item path}[@name='S']/constraint
//   the n-th constraints       {item path}[@name='S']/constraint[n]
//   conditions of those        {item path}[@name='S']/constraint[n]/condition
// where names are compared exactly, as quoted literals would be.
#include <memory>
#include <string_view>

#include "capsdb/model/constraint_rule.h"
#include "capsdb/model/pick_one_item.h"
#include "capsdb/psd/psd_loader.h"

namespace capsdb {

class CapsModel;

// Runs AddModelSupportFeatures and answers its result.
bool AddPsdSupportFeatures(CapsModel& model, const PsdItemIndex& modelItems);

// Adds, each only when the model has no item of its key, in this order:
// "enablecollate" (CreateEnableCollateFeature), "controllerplatformtype"
// (hidden attribute "1"), "withencryption" (CreateEncryptionFeature), and the
// support features of "duplex", "enablecollate" and "staple". Collation is
// taken as supported when "enablecollate" was added here. Always true.
bool AddModelSupportFeatures(CapsModel& model, const PsdItemIndex& modelItems);

// The hidden feature "enablecollate" with the single entry and value
// "printer", no priority (-1).
std::unique_ptr<PickOneItem> CreateEnableCollateFeature();

// The hidden feature "withencryption" with the single entry and value "on",
// when the model's "controllerplatformtype" has the current value "2";
// null otherwise.
std::unique_ptr<PickOneItem> CreateEncryptionFeature(const CapsModel& model);

// The hidden support feature `supportKey` (priority 200) for the items named
// `sourceKey`, or null when the model already has an item `supportKey`.
// Without a usable source entry (and without `assumeSupported`) its only
// entry and value is "off" and it has no rules. Otherwise its entries are
// "on" and "off", its default "on", and its rules are, in document order,
// one per constraint of the source items whose "fixvalue" is exactly "off"
// and whose conditions all test installable options (IsOptionConstraint),
// then a last rule without conditions that fixes "on". With
// `assumeSupported` the constraints are not read.
std::unique_ptr<PickOneItem> CreateSupportFeature(const PsdItemIndex& modelItems, CapsModel& model,
                                                  std::u16string_view supportKey,
                                                  std::u16string_view sourceKey,
                                                  bool assumeSupported);

// True when one of the entries of the source items has a name other than
// exactly "off" (an entry without a "name" attribute counts as a name).
bool IsPsdItemSupported(const PsdNodeGroup& sourceItems);

// True when every condition of the constraint elements has an "expression"
// with a space whose first word names an item of the model whose first
// element has the category "option"; true when there is no condition.
bool IsOptionConstraint(const PsdItemIndex& modelItems, const PsdNodeGroup& constraint);

// A rule for the model that fixes "off" when the conditions of the
// constraint elements all hold (ReadPsdCondition of each "condition" child,
// in document order, leaving out those without a usable expression); no
// hidden effect, no login-name source.
std::unique_ptr<ConstraintRule> CreateRuleFromPsdConstraint(const PsdNodeGroup& constraint,
                                                            CapsModel& model);

}  // namespace capsdb
