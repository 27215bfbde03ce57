#pragma once
// A main package of a real driver's size for the plug-in patches and replace
// rules: a model of many items (after two small models), inner data that
// completes every item, and plug-in patches and replace rules that name
// their destinations in the shapes real packages use.
#include <cstddef>
#include <string>
#include <vector>

#include "tests/support/psd_package_builder.h"

namespace capsdb::test {

inline constexpr char16_t kPatchedModelId[] = u"Patched 1200";

// How a merge names the item it merges into.
enum class PatchDestination {
    ModelAndName,  // /psd/model[@id='Patched 1200']/item[@name='...']
    AnyModel,      // /psd/model/item[@name='...']
    Descendant,    // //item[@name='...']
};

struct PatchedPackageShape {
    int items = 1200;
    // Plug-in patches of the model document, each of `merges` merges into
    // existing items (each adds the entry PatchedEntryName(patch, merge)),
    // and with ModelAndName one more merge that adds the item
    // AddedItemName(patch).
    int patches = 0;
    int merges = 0;
    PatchDestination destination = PatchDestination::ModelAndName;
    // Merges of a plug-in patch of the inner data, each adding the inner
    // item AddedInnerItemName(merge).
    int innerMerges = 0;
    // Replace rules, each giving ReplacedItemIndex(rule) the entries "r"
    // and "s" only.
    int replaceRules = 0;
};

std::string PatchedItemName(int index);
// The item the merge `merge` of patch `patch` merges into.
int MergedItemIndex(const PatchedPackageShape& shape, int patch, int merge);
std::string PatchedEntryName(int patch, int merge);
std::string AddedItemName(int patch);
std::string AddedInnerItemName(int merge);
int ReplacedItemIndex(const PatchedPackageShape& shape, int rule);

// The package: "patched.psd" and its check member, "innerdata.psd",
// "plugin/p<n>/patch.psd" for each patch, "plugin/inner/plugininnerdata.psd"
// and "extcapsdata.psd" when the shape has them; no model list.
PsdPackageBuilder PatchedModelPackage(const PatchedPackageShape& shape);

// A package of `members` model documents, members "m<k>.psd" of three models
// each ("M<k> 10", "M<k> 20" and "M<k> 1200", the last of `items` items),
// made from PatchedModelPackage's document, with their check members and its
// inner data; no model list.
PsdPackageBuilder ManyModelsPackage(int members, int items);
// Adds to `package` a plug-in of 4 patches "plugin/p<n>/patch.psd" of 150
// merges each in the style //item[string(@name)='x'], which tests every item
// of each model, into items 2 to `items` - 1 of ManyModelsPackage's large
// models (each merged into twice where `items` is 300).
void AddWalkingPlugin(PsdPackageBuilder& package, int items);

// How a merge of a styled package names the item it merges into. Each of
// the styles from AnyElement on selects exactly the one item that the plain
// form (ModelAndName) selects, in the packages that StyledModelPackage
// makes with distinctNames; the rule styles name the last step of a replace
// rule and the inner styles the destination of a merge of the inner data.
enum class DestinationStyle {
    Descendant,      // //item[@name='x']
    And,             // /psd/model/item[@name='x' and @type='pickone']
    First,           // /psd/model/item[@name='x'][1]
    Last,            // /psd/model/item[@name='x'][last()]
    WholeLast,       // (/psd/model/item[@name='x'])[last()]
    ChildAttribute,  // /psd/model/item[@name='x'][pickone/@name='e3']
    DescendantLast,  // //item[@name='x' and @type='pickone'][last()]
    Hoisted,         // /psd/model/item[@name=/psd/model[@id='Patched 1200']/item[@name='x']/@name]
    ModelAndName,    // /psd/model[@id='Patched 1200']/item[@name='x']
    UnderModels,     // /psd/model//item[@name='x']
    AnyElement,      // //*[@name='x']
    Contains,        // //item[contains(@name,'x')]
    AndNotType,      // //item[@name='x' and not(@type='string')]
    EntryParent,     // //item[@name='x']/pickone[@name='e0']/..  (original items only)
    ChildAxes,       // /child::psd/child::model/child::item[@name='x']
    SelfStep,        // /psd/model/item[@name='x']/self::item
    DescendantAxis,  // /psd/descendant::item[@name='x']
    RootDescendant,  // /descendant::item[@name='x']
    ParentStep,      // /psd/model/item[@name='x']/pickone/..
    Or,              // /psd/model/item[@name='x' or @name='no_such_item']
    PositionOne,     // /psd/model/item[@name='x'][position()=1]
    Not,             // /psd/model/item[@name='x'][not(@hidden)]
    StartsWith,      // /psd/model/item[starts-with(@name,'x')]
    CountEntries,    // /psd/model/item[@name='x' and count(pickone) > 0]
    StringName,      // /psd/model/item[string(@name)='x']
    NormalizeSpace,  // /psd/model/item[normalize-space(@name)='x']
    Translate,       // /psd/model/item[translate(@name,'abc…z','ABC…Z')='X'], X upper-cased
    NestedPredicate, // /psd/model/item[@name='x'][pickone[@name='e3']]  (original items only)
    ModelStar,       // /psd/model/*[@name='x']
    ModelPosition,   // /psd/model[N]/item[@name='x'], N the large model's position
    // Over model elements that repeat the item's name before and after the
    // large model (StyledPackageShape::models and modelsAfter); original
    // items of the first 100 only.
    RepeatedLastButOne,  // (//item[@name='x'])[last()-1], with one model after
    RepeatedPosition,    // (//item[@name='x'])[N], N the large model's place among them
    // The last step of a replace rule (the rule's path is /psd/model/<step>;
    // only its last step counts, under the model built).
    RuleItem,        // item[@name='x']  (the plain form)
    RuleAnyElement,  // *[@name='x']
    RulePositionOne, // item[@name='x'][position()=1]
    RuleOr,          // item[@name='x' or @name='no_such_item']
    RuleNotHidden,   // item[@name='x'][not(@hidden)]
    RuleStartsWith,  // item[starts-with(@name,'x')]
    // A merge of the inner data that adds the inner item x (selecting
    // nothing, it appends under /innerpsd), or with InnerEntry one that
    // appends the entry y to the inner item x.
    InnerItem,        // /innerpsd/item[@name='x']  (the plain form)
    InnerAnyElement,  // /innerpsd/*[@name='x']
    InnerDescendant,  // /innerpsd/descendant::item[@name='x']
    InnerStartsWith,  // /innerpsd/item[starts-with(@name,'x')]
    InnerEntryPlain,  // /innerpsd/item[@name='x']/pickone[@name='y']  (the plain form)
    InnerEntry,       // //item[@name='x']/pickone[@name='y']
};

// A package of real destination styles: the large model of `items` items
// after `models - 1` other model elements (the two small ones, then others
// that hold the large model's first 100 item names), each model with
// `clones` clone ids; `patches` plug-in patches of `merges` merges each,
// the styles taken in turn, where every `addEvery`-th merge adds an item to
// the large model instead (which a later merge of the patch merges into,
// so that selections after appends find what was appended).
//
// With distinctNames, the merges go into items whose name only the large
// model holds and that no other item's name contains (an index of at least
// a tenth of `items` and at least 100), appended items are named with a
// terminator ("added_<entry>_x"), and the repeated styles take items of the
// first 100 (2 to 99). `modelsAfter` more model elements after the large
// one hold its first 100 item names too. With `plain`, every merge and rule
// is written in its plain form (ModelAndName, RuleItem, InnerItem,
// InnerEntryPlain), selecting the same items: the twin whose build a styled
// package's build must equal.
//
// `replaceRules` replace rules, their last steps written in `ruleStyles` in
// turn, each replacing one item (all distinct) by an item of the entries
// "r" and "s"; `innerMerges` merges of a plug-in patch of the inner data in
// `innerStyles` in turn.
struct StyledPackageShape {
    int items = 1500;
    int models = 3;
    int clones = 0;
    int patches = 1;
    int merges = 100;
    int addEvery = 0;
    std::vector<DestinationStyle> styles;
    bool distinctNames = false;
    int modelsAfter = 0;
    bool plain = false;
    int replaceRules = 0;
    std::vector<DestinationStyle> ruleStyles = {};
    int innerMerges = 0;
    std::vector<DestinationStyle> innerStyles = {};
};

struct StyledMerge {
    std::string item;
    std::string entry;
    DestinationStyle style = DestinationStyle::ModelAndName;
};

// The package, with what a build of it must show and the sizes that its
// selections cost about.
struct StyledPackage {
    PsdPackageBuilder package;
    std::vector<StyledMerge> merges;  // each must give its item the entry
    std::vector<std::string> added;   // each must hold the entries "on" and "off"
    std::size_t pathBytes = 0;        // the destination paths' text
    std::size_t elements = 0;         // the model document's elements
    std::vector<std::string> itemNames;  // every item name of the model document
    std::vector<std::string> replaced;   // the items the replace rules replace
    std::vector<StyledMerge> innerAdded; // inner items added (item) or entries added (entry)
    std::size_t innerPathBytes = 0;      // the inner merges' destinations' text
    std::size_t ruleBytes = 0;           // the replace rules' paths' text
};

// The destination of `style` for the item `item`. `position` is the large
// model's place for ModelPosition and RepeatedPosition; `entry` the entry
// name for the inner entry styles.
std::string StyledDestination(DestinationStyle style, const std::string& item, int position = 0,
                              const std::string& entry = {});
StyledPackage StyledModelPackage(const StyledPackageShape& shape);

// How a package names many items of the large model at once
// (NameListModelPackage), each term naming one item by its name.
enum class NameList {
    Or,     // /psd/model[@id='Patched 1200']/item[@name='a' or @name='b' or ...]
    And,    // ...item[@name!='a' and @name!='b' and ...]: every item but those
    Mixed,  // ...item[@name='a' or starts-with(@name,'b') or contains(@name,'c') or ...]
    Union,  // /psd/model[@id='Patched 1200']/item[@name='a'] | ... (a path a term)
    Rules,  // 20 replace rules, each naming its item among `terms` names
};

struct NameListPackage {
    PsdPackageBuilder package;
    std::vector<std::string> listed;  // the items named by the list
    std::string before, after;        // the items of the plain changes around it
    std::size_t pathUnits = 0;        // the list's destination's text (not Rules)
};

// The large model of `items` items with, for a list of `terms` terms over
// items that only it holds and whose names no other name contains:
// - Or, And, Mixed, Union: a patch of three merges, one adding the entry
//   "before" to `before`, one whose destination is the list, adding the
//   entry "listed" to each item it selects (the listed ones; with And every
//   item of the large model but those), and one adding "after" to `after`;
// - Rules: a replace-rule document of 20 rules, each replacing one listed
//   item by an item of its name with the one entry "r", its path naming the
//   item among `terms` names (the others naming no item), then a plain rule
//   replacing `after` so.
// With `plain`, the control: the list's merge left out, or each rule naming
// its item alone.
NameListPackage NameListModelPackage(NameList list, int terms, int items, bool plain = false);

}  // namespace capsdb::test
