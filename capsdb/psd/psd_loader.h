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
// The operations take the document and the path of what they read:
//   item path    /psd/model[@id= '{model id}']/item[@name='{item name}'],
//                or /innerpsd/item[@name='{item name}']
//   entry path   {item path}/pickone[@name='{entry name}']
//   rule path    {owner path}/constraint[{n}]
//   limit path   {item path}/string[{n}]
// Names go into them as XPath literals (XPathLiteral), so that a path selects
// the elements of that name whatever quotes or XPath syntax the name holds.
// While LoadModel runs, the paths it builds are answered from an element tree
// of each document (PsdItemIndex), read by one walk, which holds the elements
// such a path selects, in document order: a build therefore takes time in
// proportion to the document (a selection per item or entry would scan all
// items each time). (The tree also counts a "name" attribute in a namespace
// as the name, as a snapshot of the element reads it, where XPath's @name
// does not.) Any other path is evaluated as XPath.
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
#include "capsdb/xml/xml_selection.h"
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
    // Lets LoadModel read the model's items from these model elements of
    // its id (see PsdItemPath), found once by a caller that builds many
    // models of one document; null: found by a walk over the root's
    // children. Borrowed; they must stay valid while LoadModel runs.
    void SetModelElements(const std::vector<XmlElementView>* modelElements) {
        modelElements_ = modelElements;
    }
    // Lets LoadModel read the inner-data items from this index of the inner
    // document (PsdItemIndex over InnerItemPath), made once by a caller that
    // builds many models of one inner document; null: made by LoadModel.
    // With `chargeReads`, the build charges the calling thread's budget the
    // inner-data elements it reads (its own count of them), as nodes read
    // again, and fails when the budget refuses them. Borrowed; the index
    // must stay valid while LoadModel runs.
    void SetInnerIndex(const PsdItemIndex* innerIndex, bool chargeReads) {
        innerIndex_ = innerIndex;
        chargeInnerReads_ = chargeReads;
    }

    // The condition of one "condition" element (ReadPsdCondition); the
    // document is not read.
    virtual std::unique_ptr<ConstraintCondition> ReadCondition(const XmlDocumentHolder& document,
                                                               const XmlElement& element,
                                                               CapsModel* model);

    // The "psdversion" attribute item from the /psd root's "version"; false
    // (nothing added) when the document has no /psd element.
    bool ReadPsdVersion(const PsdDocument& modelDocument, CapsModel& model);

    // ---- Reading by path -------------------------------------------------------
    //
    // Each reads, in document order, the elements that its path followed by
    // "/" and one element name selects in `document`. A path that LoadModel
    // built and is reading under is answered from LoadModel's element tree;
    // any other path (and every path outside LoadModel) is evaluated as XPath
    // (SelectXmlElements), which selects nothing in a read-only document and
    // for a path that cannot be evaluated.

    // The rules of an owner (item, entry or string limit): for the n-th
    // element of {owner path}/constraint a rule with its "fixvalue" and
    // "hidden" attributes (presence kept) and the conditions of
    // {owner path}/constraint[{n}] (ReadConditions); n counts the elements
    // from 1, whether or not an element gives a rule.
    RuleList ReadConstraints(const XmlDocumentHolder& document, std::u16string_view ownerPath,
                             CapsModel& model);
    // The condition (ReadPsdCondition) of each element of
    // {constraint path}/condition; elements that give none are left out.
    ConditionList ReadConditions(const XmlDocumentHolder& document,
                                 std::u16string_view constraintPath, CapsModel& model);
    // The "id" number and "value" text of each {entry path}/datavalue.
    EntryDataValueList ReadDataValues(const XmlDocumentHolder& document,
                                      std::u16string_view entryPath);
    // The "id" number of each {entry path}/option.
    std::vector<std::int32_t> ReadOptionCodes(const XmlDocumentHolder& document,
                                              std::u16string_view entryPath);
    // The "id" number of each {entry path}/localoption.
    std::vector<std::int32_t> ReadLocalOptionCodes(const XmlDocumentHolder& document,
                                                   std::u16string_view entryPath);
    // The "id" text of each {entry path}/plgfunc.
    std::vector<std::u16string> ReadPlgFuncs(const XmlDocumentHolder& document,
                                             std::u16string_view entryPath);
    // The "name" and "value" texts of each {entry path}/optionattribute.
    std::vector<OptionAttribute> ReadOptionAttributes(const XmlDocumentHolder& document,
                                                      std::u16string_view entryPath);

    // The item element's "default" text ("" when absent).
    std::u16string ReadDefault(const PsdElement& element) const;
    // The item element's "priority" number; -1 (no priority) when absent.
    std::int32_t ReadPriority(const PsdElement& element) const;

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
    // What an item is read from: its document, its path, the elements of
    // its name (what the path selects), and the index of its document when
    // custom media entries may look up "custommediatype_feature" (model
    // items only).
    struct ItemSource {
        const XmlDocumentHolder* document = nullptr;
        std::u16string_view path;
        PsdNodeList elements;
        const PsdItemIndex* customTextIndex = nullptr;
    };

    std::unique_ptr<CapsItem> ReadItem(const PsdNode& element, const ItemSource& source,
                                       CapsModel& model);
    std::unique_ptr<CapsItem> ReadInnerItem(const PsdNode& element, const ItemSource& source,
                                            CapsModel& model);
    void CompleteItem(const PsdNode& element, const ItemSource& source, CapsModel& model);
    std::unique_ptr<StorageItem> ReadAttributeItem(const PsdNode& element);
    std::unique_ptr<PickOneItem> ReadPickOneItem(const PsdNode& element, const ItemSource& source,
                                                 CapsModel& model);
    std::unique_ptr<RangeItem> ReadRangeItem(const PsdNode& element, const ItemSource& source,
                                             CapsModel& model);
    std::unique_ptr<StringItem> ReadStringItem(const PsdNode& element, const ItemSource& source,
                                               CapsModel& model);
    std::vector<std::unique_ptr<StringLimit>> ReadStringLimits(const XmlDocumentHolder& document,
                                                               std::u16string_view itemPath,
                                                               CapsModel& model);
    template <class Element>
    std::unique_ptr<StringLimit> ReadStringLimit(const XmlDocumentHolder& document,
                                                 const Element& element,
                                                 std::u16string_view stringPath, CapsModel& model);
    std::vector<DataInfoEntry> ReadDataInfo(const XmlDocumentHolder& document,
                                            std::u16string_view itemPath);
    template <class Element>
    std::unique_ptr<ConstraintRule> ReadConstraint(const XmlDocumentHolder& document,
                                                   const Element& element,
                                                   std::u16string_view constraintPath,
                                                   CapsModel& model);
    bool SelectDefaultEntry(PickOneItem& item, const std::u16string& rawDefault);

    // Entries.
    PickOneEntryList ReadEntries(const std::u16string& itemName, const ItemSource& source,
                                 CapsModel& model);
    std::unique_ptr<PickOneEntry> ReadEntry(const XmlDocumentHolder& document,
                                            const std::u16string& itemName,
                                            const PsdElement& element,
                                            std::u16string_view entryPath, CapsModel& model);
    PickOneEntryList BuildOptionEntries(const std::vector<StringTriple>& triples);
    std::unique_ptr<ConstraintRule> BuildOptionRule(CapsModel& model,
                                                    const std::u16string& itemName,
                                                    const std::u16string& entryName,
                                                    const std::u16string& value);

    // ---- Paths answered from the element tree ----

    // A path that the loader built, in `document`, with the elements of the
    // tree that it selects.
    struct OpenPath {
        const XmlDocumentHolder* document;
        std::u16string_view path;
        PsdNodeList elements;
    };
    // Keeps a path open for the operations called while it lives; the path
    // text and the elements must outlive it.
    class PathScope {
    public:
        PathScope(PsdLoader& loader, const XmlDocumentHolder& document, std::u16string_view path,
                  PsdNodeList elements)
            : loader_(loader) {
            loader_.openPaths_.push_back(OpenPath{&document, path, elements});
        }
        ~PathScope() { loader_.openPaths_.pop_back(); }
        PathScope(const PathScope&) = delete;
        PathScope& operator=(const PathScope&) = delete;

    private:
        PsdLoader& loader_;
    };
    // The elements of the open path `path` in `document` (the latest one
    // opened when several match); false when it is not open.
    bool FindOpenPath(const XmlDocumentHolder& document, std::u16string_view path,
                      PsdNodeList& elements) const {
        // The loader hands the text of the path it opened last on.
        if (!openPaths_.empty() && openPaths_.back().document == &document &&
            openPaths_.back().path.data() == path.data() &&
            openPaths_.back().path.size() == path.size()) {
            elements = openPaths_.back().elements;
            return true;
        }
        return FindOpenPathText(document, path, elements);
    }
    bool FindOpenPathText(const XmlDocumentHolder& document, std::u16string_view path,
                          PsdNodeList& elements) const;
    // Hands each element of {path}/{childName} to `read`, in document order:
    // as a PsdElement from the tree when `path` is open, else as the
    // XmlElement of an XPath selection.
    template <class Read>
    void ForEachChild(const XmlDocumentHolder& document, std::u16string_view path,
                      std::u16string_view childName, Read&& read);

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
    const std::vector<XmlElementView>* modelElements_ = nullptr;
    const PsdItemIndex* innerIndex_ = nullptr;
    bool chargeInnerReads_ = false;
    std::size_t workDone_ = 0;
    std::size_t workLimit_ = 0;
    std::vector<OpenPath> openPaths_;
    // The texts of the paths being read, kept between items so that their
    // memory is reused: item paths, entry paths and limit paths are each
    // built while no other path of their kind is open, rule paths while no
    // other rule path is.
    std::u16string itemPath_;
    std::u16string entryPath_;
    std::u16string stringPath_;
    std::u16string constraintPath_;
};

template <class Read>
void PsdLoader::ForEachChild(const XmlDocumentHolder& document, std::u16string_view path,
                             std::u16string_view childName, Read&& read) {
    PsdNodeList owners;
    if (FindOpenPath(document, path, owners)) {
        for (const PsdNode* node : Children(owners, childName)) read(node->element);
        return;
    }
    std::u16string childPath(path);
    childPath += u'/';
    childPath += childName;
    for (const XmlElement& element : SelectXmlElements(document, std::move(childPath)))
        read(element);
}

// CapsModel::BuildFromPsd, with the model elements of `modelId` found by the
// caller (see PsdLoader::SetModelElements; null: found by the loader).
// With `innerIndex`, the inner-data items are read from it (see
// PsdLoader::SetInnerIndex, with `chargeInnerReads`).
std::unique_ptr<CapsModel> BuildModelFromPsd(const std::u16string& modelId,
                                             const PsdDocument& modelDocument,
                                             const std::vector<XmlElementView>* modelElements,
                                             const PsdDocument& innerDocument,
                                             const HostServices* hostServices, bool modified,
                                             const SpecFilterMap* specFilter,
                                             const PsdItemIndex* innerIndex = nullptr,
                                             bool chargeInnerReads = false);

// ---- Paths ----------------------------------------------------------------------

// `path` followed by [@name={XPathLiteral(name)}]: the elements of `path`
// whose "name" attribute is `name`, whatever the name holds.
void AppendNamePredicate(std::u16string& path, std::u16string_view name);
// The same for a path built in two parts: `path` up to `prefixLength`,
// which ends with kNamePredicateStart, and then the name's literal and "]".
// Lets the loader keep a path's shared part while it sets name after name.
inline constexpr std::u16string_view kNamePredicateStart = u"[@name='";
void SetNameInPredicate(std::u16string& path, std::size_t prefixLength, std::u16string_view name);
// The items path of a model, /psd/model[@id= {XPathLiteral(modelId)}]/item.
std::u16string ModelItemsPath(std::u16string_view modelId);

}  // namespace capsdb
