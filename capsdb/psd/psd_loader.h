#pragma once
// PsdLoader: builds the items of a CapsModel from the two XML documents of a
// printer model, the model document (root "psd") and the inner-data document
// (root "innerpsd").
//
// The items of one model are described by "item" elements; their rules,
// data info, ranges, string limits and entries are child elements. A child
// collection belongs to the item's *name*, not to its element: item elements
// that share a name each receive the children of all of them, and an entry
// receives the children of every "pickone" element of its name under those
// items. Rules and string limits are numbered by element position, so the
// n-th rule of an owner is made from the n-th "constraint" child of each of
// the owner's elements.
//
// Each document is read by one walk into a small element tree
// (PsdItemIndex), from which every collection is taken; a build
// therefore takes time in proportion to the document (a selection per item
// or entry would scan all items each time), and names never take part in an
// XPath expression (the model id is quoted as a literal).
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "capsdb/xml/xml_document.h"
#include "capsdb/psd/psd_element_index.h"
#include "capsdb/model/caps_item.h"
#include "capsdb/model/constraint_rule.h"
#include "capsdb/model/pick_one_entry.h"
#include "capsdb/model/pick_one_item.h"

namespace capsdb {

class CapsModel;
class HostServices;
class PsdDocument;
class RangeItem;
class SpecFilterMap;
class StorageItem;
class StringItem;
class StringLimit;
class XmlDocumentHolder;

// ---- Attribute readings ---------------------------------------------------

// A number as the PSD documents write it: leading white space skipped, an
// optional sign, then decimal digits up to the first other character; no
// digits read as 0, and a value beyond the signed 32-bit range gives the
// nearest limit ("99999999999" gives 2147483647).
std::int32_t ParsePsdNumber(std::u16string_view text);

// The attribute's text; the empty text when it is absent.
std::u16string ReadPsdText(const XmlElement& element, std::u16string_view name);
// True exactly when the attribute is present with the text "yes".
bool ReadPsdFlag(const XmlElement& element, std::u16string_view name);
// The attribute read with ParsePsdNumber; 0 when it is absent.
std::int32_t ReadPsdNumber(const XmlElement& element, std::u16string_view name);
// The same readings of an element read in place.
std::u16string ReadPsdText(const PsdElement& element, std::u16string_view name);
bool ReadPsdFlag(const PsdElement& element, std::u16string_view name);
std::int32_t ReadPsdNumber(const PsdElement& element, std::u16string_view name);

// ---- The loader --------------------------------------------------------------

// One option attribute as the option features collect it: the attribute's
// value, the option item's name and the name of the entry that carries it.
struct StringTriple {
    std::u16string first;
    std::u16string second;
    std::u16string third;

    friend bool operator==(const StringTriple&, const StringTriple&) = default;
};

class PsdLoader {
public:
    // Both are borrowed and may be null. Every rule the loader makes gets
    // `hostServices` as its login-name source; `specFilter` restricts the
    // entries of the items it names.
    PsdLoader(const HostServices* hostServices, const SpecFilterMap* specFilter);
    PsdLoader(const PsdLoader&) = delete;
    PsdLoader& operator=(const PsdLoader&) = delete;
    virtual ~PsdLoader();

    // Fills `model`, in this order: the attribute "psdversion", the items of
    // the model elements whose id is `modelId`, the inner-data items, the
    // support features, the default data info of pick-one items without one
    // and the option features. What the documents do not describe well
    // enough is left out silently. False only when the documents would make
    // the build grow out of proportion to their size (item names repeated so
    // often that the copies of their children have no reasonable bound); the
    // model then holds what was added so far and should be discarded.
    // Exceptions from item construction (a default that expands to nothing,
    // an allocation failure) pass to the caller.
    virtual bool LoadModel(const std::u16string& modelId, const PsdDocument& modelDocument,
                           const PsdDocument& innerDocument, CapsModel& model);

    // The condition of one "condition" element (ReadPsdCondition); the
    // document is not read.
    virtual std::unique_ptr<ConstraintCondition> ReadCondition(const XmlDocumentHolder& document,
                                                               const XmlElement& element,
                                                               CapsModel* model);

    // The "psdversion" attribute item from the /psd root's "version"; false
    // (nothing added) when the document has no /psd element.
    bool ReadPsdVersion(const PsdDocument& modelDocument, CapsModel& model);

    // The hidden option feature of one option-attribute name (category
    // "feature", default "0", priority 600, data info (0, -1, "short", 1)),
    // with the entry "0" and one entry and one rule per triple, and a last
    // rule without conditions that fixes "0".
    std::unique_ptr<PickOneItem> BuildOptionFeature(const std::u16string& name,
                                                    const std::vector<StringTriple>& triples,
                                                    CapsModel& model);
    // Collects the option attributes of the entries of every "option" item,
    // in priority order, and adds one option feature per attribute name, in
    // ascending name order.
    void SynthesizeOptionFeatures(CapsModel& model);
    // Gives every pick-one item without data info the data info (0, -1,
    // "char", 1) and each of its entries the single data value (0, position).
    void AddDefaultDataInfo(CapsModel& model);

private:
    // What an item reads its children from: the elements of its name, and
    // the index of its document when custom media entries may look up
    // "custommediatype_feature" (model items only).
    struct ItemSource {
        PsdNodeList elements;
        const PsdItemIndex* customTextIndex = nullptr;
    };

    std::unique_ptr<CapsItem> ReadItem(const PsdNode& element, const ItemSource& source,
                                       CapsModel& model);
    std::unique_ptr<CapsItem> ReadInnerItem(const PsdNode& element, const PsdItemIndex& index,
                                            CapsModel& model);
    void CompleteItem(const PsdNode& element, PsdNodeList elements, CapsModel& model);
    std::unique_ptr<StorageItem> ReadAttributeItem(const PsdNode& element);
    std::unique_ptr<PickOneItem> ReadPickOneItem(const PsdNode& element, const ItemSource& source,
                                                 CapsModel& model);
    std::unique_ptr<RangeItem> ReadRangeItem(const PsdNode& element, const ItemSource& source,
                                             CapsModel& model);
    std::unique_ptr<StringItem> ReadStringItem(const PsdNode& element, const ItemSource& source,
                                               CapsModel& model);
    std::vector<std::unique_ptr<StringLimit>> ReadStringLimits(PsdNodeList items, CapsModel& model);
    std::vector<DataInfoEntry> ReadDataInfo(PsdNodeList items);
    RuleList ReadConstraints(PsdNodeList owners, CapsModel& model);
    std::unique_ptr<ConstraintRule> ReadConstraint(const PsdNode& element, PsdNodeList constraints,
                                                   CapsModel& model);
    bool SelectDefaultEntry(PickOneItem& item, const std::u16string& rawDefault);

    // Entries.
    PickOneEntryList ReadEntries(const std::u16string& itemName, const ItemSource& source,
                                 CapsModel& model);
    std::unique_ptr<PickOneEntry> ReadEntry(const PsdNode& element, PsdNodeList entryElements,
                                            CapsModel& model);
    EntryDataValueList ReadDataValues(PsdNodeList entryElements);
    PickOneEntryList BuildOptionEntries(const std::vector<StringTriple>& triples);
    std::unique_ptr<ConstraintRule> BuildOptionRule(CapsModel& model,
                                                    const std::u16string& itemName,
                                                    const std::u16string& entryName,
                                                    const std::u16string& value);

    // Raised by Charge and caught by LoadModel.
    struct Overrun {};
    // Counts elements taken into objects; raises Overrun once the build has
    // taken far more than the documents hold.
    void Charge(std::size_t elements);
    // ChildrenOf and NthChildOf, charged.
    PsdNodeSelection Children(PsdNodeList owners, std::u16string_view childName);
    PsdNodeSelection NthChild(PsdNodeList owners, std::u16string_view childName,
                              std::size_t position);

    const HostServices* hostServices_;
    const SpecFilterMap* specFilter_;
    std::size_t workDone_ = 0;
    std::size_t workLimit_ = 0;
};

}  // namespace capsdb
