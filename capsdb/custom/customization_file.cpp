/*
 * Builds the customization document's index and answers selections from it. The constructor walks
 * the document once: BuildIndex classifies each element by the kind of its parent and enters
 * children only along the indexed paths. GroupIndex then groups locked and modified items by name
 * and popups by type, as positions into those lists. Select first tries SelectFromIndex, which
 * reads the XPath's shape and answers from the lists and groups; otherwise it asks libxml2 and
 * wraps each result as a shared snapshot. The pickone children of modified items are grouped per
 * item name only when first asked for, and cached; the cursor walks move the document's own cursor
 * and never touch the index.
 */
#include "capsdb/custom/customization_file.h"

#include <algorithm>

#include "capsdb/common/text_conversions.h"
#include "capsdb/common/xpath_literal.h"
#include "capsdb/xml/xml_path_shape.h"

namespace capsdb {

namespace cz = customization;

std::u16string CustomizationPath(std::initializer_list<std::u16string_view> elements) {
    // An empty list yields "/qmt"; {featurelock, item} yields "/qmt/featurelock/item", the form
    // SelectFromIndex expects to find after the root step.
    std::u16string path = u"/";
    path += cz::kRoot;
    for (std::u16string_view element : elements) {
        path += u'/';
        path += element;
    }
    return path;
}

std::u16string BuildXPathPredicate(std::u16string_view attribute, std::u16string_view value,
                                   std::u16string_view op) {
    std::u16string predicate = u"[@";
    predicate += attribute;
    predicate += op;
    predicate += XPathLiteral(value);
    predicate += u']';
    return predicate;
}

std::u16string CustomizationElement::GetName() const {
    // Only the snapshot constructor sets snapshot_, so elements answered by libxml2 read from
    // their copy and elements from the index read the document in place.
    if (snapshot_) return snapshot_->GetName();
    return Utf8ToWide(view_.PlainName());
}

XmlAttributeValue CustomizationElement::GetAttribute(std::u16string_view name) const {
    if (snapshot_) return snapshot_->GetAttribute(name);
    std::string text;
    // A missing attribute gives a default-constructed value; a found one is converted from the
    // view's UTF-8 text.
    if (!view_.GetAttributeText(name, XmlAttributeScope::AnyNamespace, text)) return {};
    return XmlAttributeValue(Utf8ToWide(text));
}

XmlAttributeValue CustomizationElement::GetPlainAttribute(std::u16string_view name) const {
    if (snapshot_) return snapshot_->GetAttribute(name);
    // Grouping goes through this reading, so each group holds what the matching XPath predicate
    // would select, not what GetAttribute would read.
    return view_.GetAttribute(name);
}

const std::vector<std::size_t>& CustomizationGroup(const CustomizationGroups& groups,
                                                   const std::u16string& text) {
    // A function-local static, so the reference returned for an unknown text stays valid after
    // return and callers can loop over it without a check.
    static const std::vector<std::size_t> kNone;
    const auto found = groups.find(text);
    return found != groups.end() ? found->second : kNone;
}

CustomizationFile::CustomizationFile(std::unique_ptr<XmlDocument> document)
    : XmlDocumentHolder(std::move(document)) {
    // The index is complete before any selection can run; its views point into the document that
    // the holder owns for this object's lifetime.
    BuildIndex();
}

void CustomizationFile::BuildIndex() {
    // What each open element on the walk's path is; the walk goes into the
    // children of the elements on the indexed paths only.
    enum class Kind {
        Root,
        DeviceSettings,
        Popup,
        FeatureLock,
        LockedItem,
        ModifyItem,
        ModifiedItem,
        ModifiedEntry,  // a modifyitem pickone or any element below one
        Other
    };
    // The kind of each open ancestor, by depth; path.back() is the parent of the element being
    // visited.
    std::vector<Kind> path;
    CustomizationIndex& index = index_;
    // Returning Other stops the walk below an element. For qmt > featurelock > item > pickone the
    // kinds are Root, FeatureLock, LockedItem, and the pickone is added to the last locked item
    // and gets Other.
    const auto classify = [&index](Kind parent, const XmlElementView& view) {
        const CustomizationElement element(view);
        switch (parent) {
            case Kind::Root:
                if (view.Is(cz::kCustomer)) {
                    index.customers.push_back(element);
                } else if (view.Is(cz::kUpdateWithBidi)) {
                    index.updateWithBidi.push_back(element);
                } else if (view.Is(cz::kDeviceSettings)) {
                    // The section is appended before any of its children are visited, so back() in
                    // the DeviceSettings case is this section while the depth-first walk is inside
                    // it.
                    index.deviceSettings.emplace_back(element);
                    return Kind::DeviceSettings;
                } else if (view.Is(cz::kPopupBeforePrint)) {
                    index.popups.emplace_back(element);
                    return Kind::Popup;
                } else if (view.Is(cz::kFeatureLock)) {
                    // The featurelock and modifyitem elements themselves are not kept; only their
                    // item children are.
                    return Kind::FeatureLock;
                } else if (view.Is(cz::kModifyItem)) {
                    return Kind::ModifyItem;
                }
                return Kind::Other;
            case Kind::DeviceSettings:
                // Only item children are recorded; every child gets Other, so nothing below it is
                // walked.
                if (view.Is(cz::kItem)) index.deviceSettings.back().children.push_back(element);
                return Kind::Other;
            case Kind::Popup:
                if (view.Is(cz::kItem)) index.popups.back().children.push_back(element);
                return Kind::Other;
            case Kind::FeatureLock:
                if (!view.Is(cz::kItem)) return Kind::Other;
                index.lockedItems.emplace_back(element);
                return Kind::LockedItem;
            case Kind::LockedItem:
                if (view.Is(cz::kPickOne)) index.lockedItems.back().children.push_back(element);
                return Kind::Other;
            case Kind::ModifyItem:
                if (!view.Is(cz::kItem)) return Kind::Other;
                index.modifiedItems.emplace_back(element);
                return Kind::ModifiedItem;
            case Kind::ModifiedItem: {
                CustomizationIndex::ModifiedItem& item = index.modifiedItems.back();
                if (view.Is(cz::kString)) {
                    item.strings.push_back(element);
                } else if (view.Is(cz::kPickOne)) {
                    item.entries.emplace_back(element);
                    return Kind::ModifiedEntry;
                }
                return Kind::Other;
            }
            case Kind::ModifiedEntry:
                if (view.Is(cz::kDataValue))
                    index.modifiedItems.back().entries.back().children.push_back(element);
                // Every element below a pickone keeps this kind, so the whole subtree is walked
                // and datavalue elements at any depth join the last entry of the last modified
                // item.
                return Kind::ModifiedEntry;
            case Kind::Other:
                break;
        }
        return Kind::Other;
    };
    document_->WalkElements([&](std::size_t depth, const XmlElementView& view) {
        // Truncating to the depth drops the kinds of closed elements. After an element at depth 3,
        // a sibling of its parent at depth 2 cuts the path to two entries, so back() is again the
        // right parent.
        path.resize(depth);
        // A document element not named qmt is Other, and then nothing at all is indexed.
        const Kind kind = depth == 0 ? (view.Is(cz::kRoot) ? Kind::Root : Kind::Other)
                                     : classify(path.back(), view);
        path.push_back(kind);
        return kind != Kind::Other;
    });
    // Grouping runs after the walk, when the positions in every list are final.
    GroupIndex();
}

void CustomizationFile::GroupIndex() {
    CustomizationIndex& index = index_;
    // A generic lambda, so one grouping template serves both Section and ModifiedItem lists.
    const auto element = [](const auto& entry) -> const CustomizationElement& {
        return entry.element;
    };
    index.lockedItemsByName = GroupCustomizationElements(index.lockedItems, cz::kName, element);
    index.modifiedItemsByName = GroupCustomizationElements(index.modifiedItems, cz::kName, element);
    index.popupsByType = GroupCustomizationElements(index.popups, cz::kType, element);
}

const CustomizationFile::EntryGroups& CustomizationFile::EntriesOfItemName(
    const std::u16string& itemName) const {
    // try_emplace adds an empty map only on the first request for a name. That map is kept even
    // when it stays empty, so later calls return the cached groups without a scan.
    const auto [found, added] = entriesOfItemName_.try_emplace(itemName);
    if (added) {
        for (std::size_t item : CustomizationGroup(index_.modifiedItemsByName, itemName)) {
            const auto& entries = index_.modifiedItems[item].entries;
            for (std::size_t entry = 0; entry < entries.size(); ++entry) {
                const XmlAttributeValue entryName =
                    entries[entry].element.GetPlainAttribute(cz::kName);
                // Entries without a name attribute are left out of every group, as a name
                // predicate would never select them.
                if (entryName.HasValue())
                    found->second[entryName.GetValue()].push_back({item, entry});
            }
        }
    }
    return found->second;
}

CustomizationFile::~CustomizationFile() = default;

bool CustomizationFile::StepAndScan(std::initializer_list<std::u16string_view> parents,
                                    bool needsVersion, std::u16string_view wanted) {
    XmlDocument& document = *document_;
    // On a non-element node nothing is entered; the step goes to the next sibling.
    const bool onElement = !document.IsNotElement();
    const std::u16string name = document.GetName();
    bool intoChildren =
        onElement && std::find(parents.begin(), parents.end(), name) != parents.end();
    if (intoChildren && needsVersion) {
        const XmlAttributeValue version = document.GetAttribute(cz::kVersion);
        // The version must be exactly "1.0"; otherwise the cursor steps to the next sibling
        // instead of entering the children.
        intoChildren = version.HasValue() && version.GetValue() == cz::kVersion10;
    }
    if (!(intoChildren ? document.MoveToFirstChild() : document.MoveToNextSibling())) {
        return false;
    }
    // The scan starts at the node the step reached, so a wanted element there is accepted without
    // another move.
    while (document.IsNotElement() || document.GetName() != wanted) {
        if (!document.MoveToNextSibling()) return false;
    }
    return true;
}

bool CustomizationFile::SeekFeatureLockSection() {
    // From a qmt or modification element of version 1.0 the cursor enters its children; from any
    // other element it scans the following siblings.
    return StepAndScan({cz::kModification, cz::kRoot}, true, cz::kFeatureLock);
}

bool CustomizationFile::SeekFirstItem() {
    return StepAndScan({cz::kFeatureLock, cz::kDeviceSettings, cz::kPopupBeforePrint}, false,
                       cz::kItem);
}

bool CustomizationFile::SeekFirstPickOne() { return StepAndScan({cz::kItem}, false, cz::kPickOne); }

XmlAttributeValue CustomizationFile::GetAttribute(std::u16string_view name) const {
    return document_->GetAttribute(name);
}

namespace {

using Elements = std::vector<CustomizationElement>;
using Section = CustomizationIndex::Section;

// The elements of the sections at these positions.
Elements SectionElements(const std::vector<Section>& sections,
                         const std::vector<std::size_t>& positions) {
    Elements selected;
    selected.reserve(positions.size());
    for (std::size_t position : positions) selected.push_back(sections[position].element);
    return selected;
}

// The children of the sections at these positions, in document order.
Elements SectionChildren(const std::vector<Section>& sections,
                         const std::vector<std::size_t>& positions) {
    Elements selected;
    for (std::size_t position : positions) {
        const Elements& children = sections[position].children;
        // Group positions are ascending, so appending each section's children in turn keeps
        // document order.
        selected.insert(selected.end(), children.begin(), children.end());
    }
    return selected;
}

Elements SectionElements(const std::vector<Section>& sections) {
    Elements selected;
    selected.reserve(sections.size());
    for (const Section& section : sections) selected.push_back(section.element);
    return selected;
}

// What P featurelock/item, P popupbeforeprint and what follows them select
// (`section` is the step item or popupbeforeprint): sections grouped by
// `attribute`, whose children are named `child`.
std::optional<Elements> SelectSections(XmlPathShape& path, const std::vector<Section>& sections,
                                       const CustomizationGroups& groups,
                                       std::u16string_view section, std::u16string_view attribute,
                                       std::u16string_view child) {
    // An unkeyed step answers only when nothing follows it; for example /qmt/featurelock/item
    // gives every locked item.
    if (path.SkipSteps({section})) {
        if (path.AtEnd()) return SectionElements(sections);
        return std::nullopt;
    }
    std::u16string value;
    if (!path.SkipKeyedStep(section, attribute, value)) return std::nullopt;
    // An unknown value gives an empty group and so an empty answer, not nullopt.
    const std::vector<std::size_t>& group = CustomizationGroup(groups, value);
    if (path.AtEnd()) return SectionElements(sections, group);
    // Only one further step, the child name, is answered, for example the item children of each
    // popup of one type.
    if (path.SkipSteps({child}) && path.AtEnd()) return SectionChildren(sections, group);
    return std::nullopt;
}

// What P modifyitem/item and what follows it select. `entriesOf` answers
// the pickone children of the modified items of a name, grouped by their
// own name (CustomizationFile::EntriesOfItemName).
template <class EntriesOf>
std::optional<Elements> SelectModifiedItems(XmlPathShape& path, const CustomizationIndex& index,
                                            const EntriesOf& entriesOf) {
    const auto& items = index.modifiedItems;
    if (path.SkipSteps({cz::kItem})) {
        if (!path.AtEnd()) return std::nullopt;
        Elements selected;
        selected.reserve(items.size());
        for (const auto& item : items) selected.push_back(item.element);
        return selected;
    }
    std::u16string itemName;
    if (!path.SkipKeyedStep(cz::kItem, cz::kName, itemName)) return std::nullopt;
    // The group is looked up only on the branches that use it.
    const auto group = [&]() -> const std::vector<std::size_t>& {
        return CustomizationGroup(index.modifiedItemsByName, itemName);
    };
    Elements selected;
    if (path.AtEnd()) {
        for (std::size_t position : group()) selected.push_back(items[position].element);
        return selected;
    }
    if (path.SkipSteps({cz::kString})) {
        if (!path.AtEnd()) return std::nullopt;
        for (std::size_t position : group()) {
            const Elements& strings = items[position].strings;
            selected.insert(selected.end(), strings.begin(), strings.end());
        }
        return selected;
    }
    if (path.SkipSteps({cz::kPickOne})) {
        if (!path.AtEnd()) return std::nullopt;
        for (std::size_t position : group()) {
            for (const Section& entry : items[position].entries) selected.push_back(entry.element);
        }
        return selected;
    }
    std::u16string entryName;
    if (!path.SkipKeyedStep(cz::kPickOne, cz::kName, entryName)) return std::nullopt;
    // A trailing //datavalue is optional; without it the pickone elements themselves are selected.
    const bool dataValues = path.SkipDescendantStep(cz::kDataValue);
    if (!path.AtEnd()) return std::nullopt;
    // entriesOf runs only after the whole path is accepted, so a path that falls back to libxml2
    // never builds or caches groups.
    const auto& entriesOfItem = entriesOf(itemName);
    const auto named = entriesOfItem.find(entryName);
    // A pickone name that no entry has gives an empty answer, not nullopt.
    if (named == entriesOfItem.end()) return selected;
    // Positions were added item by item, entry by entry, so the answer keeps document order.
    for (const auto& position : named->second) {
        const Section& entry = items[position.item].entries[position.entry];
        if (dataValues) {
            selected.insert(selected.end(), entry.children.begin(), entry.children.end());
        } else {
            selected.push_back(entry.element);
        }
    }
    return selected;
}

}  // namespace

std::optional<std::vector<CustomizationElement>> CustomizationFile::SelectFromIndex(
    std::u16string_view xpath) const {
    const CustomizationIndex& index = index_;
    std::optional<XmlPathShape> path = XmlPathShape::Read(xpath);
    // Every path the index answers starts at the root; a shape the reader refuses, or another
    // first step, goes to libxml2.
    if (!path || !path->SkipSteps({cz::kRoot})) return std::nullopt;
    if (path->SkipSteps({cz::kModifyItem})) {
        return SelectModifiedItems(
            *path, index, [this](const std::u16string& itemName) -> auto& {
                return EntriesOfItemName(itemName);
            });
    }
    if (path->SkipSteps({cz::kFeatureLock}))
        return SelectSections(*path, index.lockedItems, index.lockedItemsByName, cz::kItem,
                              cz::kName, cz::kPickOne);
    if (path->SkipSteps({cz::kCustomer})) {
        // A customer, updatewithbidi or devicesettings path with more steps after it reaches the
        // final nullopt.
        if (path->AtEnd()) return index.customers;
    } else if (path->SkipSteps({cz::kUpdateWithBidi})) {
        if (path->AtEnd()) return index.updateWithBidi;
    } else if (path->SkipSteps({cz::kDeviceSettings})) {
        if (path->AtEnd()) return SectionElements(index.deviceSettings);
    } else {
        // Any other step goes here; SelectSections returns nullopt when it is not
        // popupbeforeprint.
        return SelectSections(*path, index.popups, index.popupsByType, cz::kPopupBeforePrint,
                              cz::kType, cz::kItem);
    }
    return std::nullopt;
}

std::vector<CustomizationElement> CustomizationFile::Select(std::u16string_view xpath) const {
    std::optional<std::vector<CustomizationElement>> fromIndex = SelectFromIndex(xpath);
    // Only nullopt falls back to libxml2; an empty answer from the index is returned as it is.
    if (fromIndex) return std::move(*fromIndex);
    std::vector<CustomizationElement> selected;
    for (XmlElement& element : SelectXmlElements(*this, std::u16string(xpath)))
        selected.emplace_back(std::make_shared<const XmlElement>(std::move(element)));
    return selected;
}

std::vector<CustomizationElement> CustomizationFile::SelectCustomer() const {
    return Select(CustomizationPath({cz::kCustomer}));
}

std::vector<CustomizationElement> CustomizationFile::SelectDeviceSettings() const {
    return Select(CustomizationPath({cz::kDeviceSettings}));
}

std::vector<CustomizationElement> CustomizationFile::SelectDeviceSettingsItems(
    std::u16string_view independent, std::u16string_view driverName) const {
    std::u16string path = CustomizationPath({cz::kDeviceSettings});
    // Predicates follow devicesettings here, which SelectFromIndex answers with nullopt in both of
    // its branches, so this path is always answered through libxml2.
    path += BuildXPathPredicate(cz::kIndependent, independent, cz::kEqual);
    path += BuildXPathPredicate(cz::kDriverName, driverName, cz::kEqual);
    path += u'/';
    path += cz::kItem;
    return Select(path);
}

std::vector<CustomizationElement> CustomizationFile::SelectUpdateWithBidi() const {
    return Select(CustomizationPath({cz::kUpdateWithBidi}));
}

std::vector<CustomizationElement> CustomizationFile::SelectPopupBeforePrint() const {
    return Select(CustomizationPath({cz::kPopupBeforePrint}));
}

std::vector<CustomizationElement> CustomizationFile::SelectPopupItems(
    std::u16string_view type) const {
    std::u16string path = CustomizationPath({cz::kPopupBeforePrint});
    // For type "a" this is /qmt/popupbeforeprint[@type=L]/item with L the literal of "a", a shape
    // the index answers from the popups grouped under "a".
    path += BuildXPathPredicate(cz::kType, type, cz::kEqual);
    path += u'/';
    path += cz::kItem;
    return Select(path);
}

namespace {

// The element and attribute ceilings handed to the parser.
const XmlMarkupLimits kCustomizationLimits{kMaxCustomizationElements, kMaxCustomizationAttributes};

}  // namespace

std::unique_ptr<CustomizationFile> OpenCustomizationFile(std::span<const std::uint8_t> bytes) {
    // The byte ceiling is checked before any parsing; a value of exactly the ceiling is accepted.
    if (bytes.size() > kMaxCustomizationBytes) return nullptr;
    std::unique_ptr<XmlDocument> document =
        XmlDocument::CreateFromMemory(bytes, kCustomizationLimits);
    // A failed parse or a crossed ceiling gives null, so the constructor never receives a null
    // document.
    if (!document) return nullptr;
    return std::make_unique<CustomizationFile>(std::move(document));
}

}  // namespace capsdb
