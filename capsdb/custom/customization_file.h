#pragma once
// The customization document: the XML that the host keeps for a print queue
// under "UI_Customize", root element "qmt". The object's initialisation opens
// one CustomizationFile over the value's bytes and hands it to every
// customization step. One walk over the document, when it is opened, gathers
// the elements that the steps read into an index, grouped by the attributes
// that the steps' XPath predicates compare. The selections answer the paths
// that the steps build (see CustomizationFile::SelectFromIndex) from that
// index, and any other XPath through libxml2, with the same elements in the
// same order; the cursor operations move the document's own cursor.
//
// Names and values are compared exactly (case-sensitive, no trimming); an
// absent attribute reads as the empty text.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "capsdb/xml/xml_document.h"
#include "capsdb/xml/xml_selection.h"

namespace capsdb {

// Element and attribute names of the customization document.
namespace customization {
inline constexpr std::u16string_view kRoot = u"qmt";
inline constexpr std::u16string_view kModification = u"modification";
inline constexpr std::u16string_view kCustomer = u"customer";
inline constexpr std::u16string_view kDeviceSettings = u"devicesettings";
inline constexpr std::u16string_view kModifyItem = u"modifyitem";
inline constexpr std::u16string_view kUpdateWithBidi = u"updatewithbidi";
inline constexpr std::u16string_view kFeatureLock = u"featurelock";
inline constexpr std::u16string_view kPopupBeforePrint = u"popupbeforeprint";
inline constexpr std::u16string_view kItem = u"item";
inline constexpr std::u16string_view kPickOne = u"pickone";
inline constexpr std::u16string_view kString = u"string";
inline constexpr std::u16string_view kDataValue = u"datavalue";

inline constexpr std::u16string_view kVersion = u"version";
inline constexpr std::u16string_view kVersion10 = u"1.0";
inline constexpr std::u16string_view kName = u"name";
inline constexpr std::u16string_view kId = u"id";
inline constexpr std::u16string_view kValue = u"value";
inline constexpr std::u16string_view kExcept = u"except";
inline constexpr std::u16string_view kExceptApplication = u"application";
inline constexpr std::u16string_view kFixValue = u"fixvalue";
inline constexpr std::u16string_view kIndependent = u"independent";
inline constexpr std::u16string_view kDriverName = u"drivername";
inline constexpr std::u16string_view kType = u"type";
inline constexpr std::u16string_view kEqual = u"=";
inline constexpr std::u16string_view kYes = u"yes";
inline constexpr std::u16string_view kNo = u"no";
}  // namespace customization

// "/" + root + "/" + each element name: the absolute path of an element of
// the customization document, such as /qmt/featurelock/item.
std::u16string CustomizationPath(std::initializer_list<std::u16string_view> elements);

// "[@" + attribute + op + value as one XPath string literal + "]", such as
// [@independent='yes']. The value is quoted with XPathLiteral, so a value
// holding apostrophes or quotation marks still compares as that exact text.
std::u16string BuildXPathPredicate(std::u16string_view attribute, std::u16string_view value,
                                   std::u16string_view op);

// An element of the customization document: read in place when the index
// answered a selection (it stays valid while its CustomizationFile lives),
// or a snapshot when libxml2 did.
class CustomizationElement {
public:
    explicit CustomizationElement(XmlElementView view) : view_(view) {}
    explicit CustomizationElement(std::shared_ptr<const XmlElement> snapshot)
        : view_(nullptr), snapshot_(std::move(snapshot)) {}

    // The element's name.
    std::u16string GetName() const;
    // The attribute as a snapshot of the element (XmlElement) reads it: the
    // first of that name in any namespace.
    XmlAttributeValue GetAttribute(std::u16string_view name) const;
    // The attribute as an XPath predicate [@name = '...'] reads it: the one
    // in no namespace. Only an element read in place tells the two apart; a
    // snapshot answers as GetAttribute.
    XmlAttributeValue GetPlainAttribute(std::u16string_view name) const;

private:
    XmlElementView view_;
    std::shared_ptr<const XmlElement> snapshot_;
};

// Positions in a list grouped by an attribute as an XPath predicate compares
// it (CustomizationElement::GetPlainAttribute): what
// {path}[@attribute = '{text}'] selects is the group of that text, in
// document order. Elements without the attribute are in no group.
using CustomizationGroups = std::unordered_map<std::u16string, std::vector<std::size_t>>;

template <class List, class ElementOf>
CustomizationGroups GroupCustomizationElements(const List& list, std::u16string_view attribute,
                                               ElementOf elementOf) {
    CustomizationGroups groups;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const XmlAttributeValue value = elementOf(list[i]).GetPlainAttribute(attribute);
        if (value.HasValue()) groups[value.GetValue()].push_back(i);
    }
    return groups;
}

// The positions of a group; empty for a text no element has.
const std::vector<std::size_t>& CustomizationGroup(const CustomizationGroups& groups,
                                                   const std::u16string& text);

// The elements the customization steps read, each list in document order,
// and their groups by the attributes that the steps' predicates compare.
struct CustomizationIndex {
    // An element with the children a step reads.
    struct Section {
        explicit Section(CustomizationElement e) : element(e) {}
        CustomizationElement element;
        std::vector<CustomizationElement> children;
    };
    // A /qmt/modifyitem/item element: its string children and its pickone
    // children, each with its datavalue elements at any depth.
    struct ModifiedItem {
        explicit ModifiedItem(CustomizationElement e) : element(e) {}
        CustomizationElement element;
        std::vector<CustomizationElement> strings;
        std::vector<Section> entries;
    };

    std::vector<CustomizationElement> customers;       // /qmt/customer
    std::vector<CustomizationElement> updateWithBidi;  // /qmt/updatewithbidi
    std::vector<Section> deviceSettings;               // /qmt/devicesettings, item children
    std::vector<Section> popups;                       // /qmt/popupbeforeprint, item children
    std::vector<Section> lockedItems;                  // /qmt/featurelock/item, pickone children
    std::vector<ModifiedItem> modifiedItems;           // /qmt/modifyitem/item

    CustomizationGroups lockedItemsByName;    // lockedItems by name
    CustomizationGroups modifiedItemsByName;  // modifiedItems by name
    CustomizationGroups popupsByType;         // popups by type
};

class CustomizationFile : public XmlDocumentHolder {
public:
    // Takes over a loaded document (never null).
    explicit CustomizationFile(std::unique_ptr<XmlDocument> document);
    ~CustomizationFile() override;

    // Cursor walks. Each first steps from the cursor element (into its first
    // child when it is the expected parent, else to its next sibling) and
    // then scans the siblings, the current node first, for the wanted
    // element, on which the cursor stays. False when the step or the scan
    // finds nothing.
    // From "modification" or the root, version "1.0": to "featurelock".
    virtual bool SeekFeatureLockSection();
    // From "featurelock", "devicesettings" or "popupbeforeprint": to "item".
    virtual bool SeekFirstItem();
    // From "item": to "pickone".
    virtual bool SeekFirstPickOne();
    // The named attribute of the cursor element.
    virtual XmlAttributeValue GetAttribute(std::u16string_view name) const;

    // The selections, each in document order.
    std::vector<CustomizationElement> SelectCustomer() const;
    std::vector<CustomizationElement> SelectDeviceSettings() const;
    // The item children of every devicesettings element whose independent
    // and drivername attributes equal these texts.
    std::vector<CustomizationElement> SelectDeviceSettingsItems(
        std::u16string_view independent, std::u16string_view driverName) const;
    std::vector<CustomizationElement> SelectUpdateWithBidi() const;
    std::vector<CustomizationElement> SelectPopupBeforePrint() const;
    // The item children of every popupbeforeprint element of this type.
    std::vector<CustomizationElement> SelectPopupItems(std::u16string_view type) const;

    // The elements that an absolute XPath selects, in document order: from
    // the index when SelectFromIndex answers it, else through libxml2
    // (SelectXmlElements).
    std::vector<CustomizationElement> Select(std::u16string_view xpath) const;
    // The answer of the index, without a walk of the document (in time
    // proportional to the named group's elements and the answer; the first
    // path below P modifyitem/item [@name=L]/pickone [@name=L] of an item
    // name also groups that name's pickone children), for the paths that
    // the steps build, P being "/" + root + "/":
    //   P customer, P devicesettings, P updatewithbidi, P popupbeforeprint,
    //   P popupbeforeprint [@type=L], the same followed by /item,
    //   P featurelock/item, P featurelock/item [@name=L], the same followed
    //   by /pickone,
    //   P modifyitem/item, P modifyitem/item [@name=L], the same followed by
    //   /string, /pickone, /pickone [@name=L] or /pickone [@name=L]//datavalue,
    // each L an XPath string literal: '...', "..." or concat() of two or
    // more of them (the forms of XPathLiteral and so of BuildXPathPredicate),
    // the path read as the path reader reads it (XmlPathShape: blanks
    // between tokens, "@name = L" in either order). Nullopt for any other
    // expression, and for text that the reader does not read as one (a
    // literal holding U+0000, a lone surrogate or a control character other
    // than tab and line ends).
    std::optional<std::vector<CustomizationElement>> SelectFromIndex(
        std::u16string_view xpath) const;

    XmlDocument& Document() const { return *document_; }
    const CustomizationIndex& Index() const { return index_; }

private:
    bool StepAndScan(std::initializer_list<std::u16string_view> parents, bool needsVersion,
                     std::u16string_view wanted);
    void BuildIndex();
    void GroupIndex();
    // A pickone child of a modified item: positions in the index's
    // modifiedItems and in that item's entries.
    struct EntryPosition {
        std::size_t item;
        std::size_t entry;
    };
    using EntryGroups = std::unordered_map<std::u16string, std::vector<EntryPosition>>;
    // The pickone children of the modified items of a name, by their own
    // name; grouped when a selection first asks for them (a file is read on
    // one thread).
    const EntryGroups& EntriesOfItemName(const std::u16string& itemName) const;

    CustomizationIndex index_;
    mutable std::unordered_map<std::u16string, EntryGroups> entriesOfItemName_;
};

// Ceilings on the host value; a value over one is refused as a damaged
// document is. Real documents are a few KB, a few hundred elements of a
// handful of attributes each.
// The size of the value, in bytes as the host stores it; a longer value is
// not fetched.
inline constexpr std::size_t kMaxCustomizationBytes = std::size_t{1} << 20;
// The other two count what the parser will read, after the value is decoded
// from whatever encoding it is in (XmlParserInput).
// The start tags outside comments, CDATA sections, processing instructions
// and declarations: the elements of the document. Bounds every step's work
// from above.
inline constexpr std::size_t kMaxCustomizationElements = 16384;
// The attributes of one start tag ("=" in text, comments, CDATA sections,
// processing instructions and attribute values does not count).
inline constexpr std::size_t kMaxCustomizationAttributes = 256;

// The document in the bytes of the host value, or null when they are over a
// ceiling or not a well-formed document with a root element. The bytes are
// decoded and counted once, for the ceilings and the parse together. DTDs and
// external entities are never loaded.
std::unique_ptr<CustomizationFile> OpenCustomizationFile(std::span<const std::uint8_t> bytes);

}  // namespace capsdb
