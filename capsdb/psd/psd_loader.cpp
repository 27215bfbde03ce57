/*
 * Builds a CapsModel's items from a model document and an inner-data document, and provides the
 * number and path helpers that the reading uses. LoadModel indexes each document's item elements
 * by name. For each item it writes an XPath-shaped path into a reused buffer, opens that path with
 * a PathScope and dispatches on attributes to the storage, pick-one, range or string reader. Those
 * readers ask for rules, data info and string limits by path: FindOpenPath answers an open path
 * from the index, and any other path falls back to an XPath selection. Each index lookup passes
 * through Charge, which throws Overrun once work passes a limit proportional to the documents'
 * size, and LoadModel turns that into a false result.
 */
#include "capsdb/psd/psd_loader.h"

#include <initializer_list>
#include <limits>
#include <stdexcept>

#include "capsdb/common/creation_budget.h"
#include "capsdb/common/xpath_literal.h"
#include "capsdb/host/host_services.h"
#include "capsdb/xml/xml_selection.h"
#include "capsdb/model/caps_model.h"
#include "capsdb/model/range_item.h"
#include "capsdb/model/storage_item.h"
#include "capsdb/model/string_item.h"
#include "capsdb/model/value_macros.h"
#include "capsdb/psd/psd_conditions.h"
#include "capsdb/psd/psd_document.h"
#include "capsdb/psd/psd_keywords.h"
#include "capsdb/psd/psd_support_features.h"

namespace capsdb {

namespace {

// Name of the storage item that ReadPsdVersion adds; its value is the root's "version" text.
constexpr std::u16string_view kPsdVersionItem = u"psdversion";

}  // namespace

// ---- Attribute readings -----------------------------------------------------

namespace {

// ParsePsdNumber over UTF-16 units or UTF-8 bytes: every character it reads
// is ASCII, and any other unit or byte ends the number alike.
template <class Char>
std::int32_t ParseNumberText(std::basic_string_view<Char> text) {
    // Compares a code unit with an ASCII character widened to Char, so the same lambdas serve both
    // char16_t and char.
    const auto is = [](Char unit, char ascii) { return unit == static_cast<Char>(ascii); };
    // Blank means a space or any unit from tab through carriage return; only leading blanks are
    // skipped, so " 12" gives 12 while "1 2" gives 1.
    const auto isBlank = [&](Char unit) {
        return is(unit, ' ') ||
               (unit >= static_cast<Char>('\t') && unit <= static_cast<Char>('\r'));
    };
    const auto isDigit = [](Char unit) {
        return unit >= static_cast<Char>('0') && unit <= static_cast<Char>('9');
    };
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i])) ++i;
    bool negative = false;
    // At most one sign is taken: "+-5" takes "+", then stops at "-" with no digits and gives 0.
    if (i < text.size() && (is(text[i], '+') || is(text[i], '-'))) {
        negative = is(text[i], '-');
        ++i;
    }
    // The magnitude stops growing once it is beyond every 32-bit value, so
    // any number of digits saturates without overflow.
    constexpr std::int64_t kCeiling = std::int64_t{1} << 32;
    // Example: "99999999999" reaches 9999999999 after ten digits, which is not below 2^32, so the
    // eleventh digit is ignored; that value is above the int32 maximum and becomes 2147483647. The
    // magnitude never exceeds 10 * 2^32 + 9, well inside int64.
    std::int64_t magnitude = 0;
    for (; i < text.size() && isDigit(text[i]); ++i) {
        if (magnitude < kCeiling) magnitude = magnitude * 10 + (text[i] - static_cast<Char>('0'));
    }
    // The sign is applied before clamping, so "-2147483648" reaches the int32 minimum exactly
    // while "2147483648" clamps to the maximum.
    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    if (value < std::numeric_limits<std::int32_t>::min())
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

}  // namespace

// The UTF-16 entry point; the PsdElement readings call the same template on UTF-8 bytes.
std::int32_t ParsePsdNumber(std::u16string_view text) { return ParseNumberText(text); }

std::u16string ReadPsdText(const XmlElement& element, std::u16string_view name) {
    return element.GetAttribute(name).GetValue();
}

// The comparison is exact, so an absent attribute, an empty one, "Yes" or " yes" all give false.
bool ReadPsdFlag(const XmlElement& element, std::u16string_view name) {
    const XmlAttributeValue value = element.GetAttribute(name);
    return value.HasValue() && value.GetValue() == psd::kYes;
}

// An absent attribute reads as empty text, which ParsePsdNumber turns into 0, the same as a
// present but non-numeric one.
std::int32_t ReadPsdNumber(const XmlElement& element, std::u16string_view name) {
    return ParsePsdNumber(element.GetAttribute(name).GetValue());
}

std::u16string ReadPsdText(const PsdElement& element, std::u16string_view name) {
    return element.GetText(name);
}

bool ReadPsdFlag(const PsdElement& element, std::u16string_view name) {
    return element.AttributeEquals(name, psd::kYes);
}

std::int32_t ReadPsdNumber(const PsdElement& element, std::u16string_view name) {
    std::string scratch;
    std::string_view text;
    // A failed view (absent attribute) gives 0, as in the XmlElement overload; otherwise the
    // viewed bytes go through the same parser, with scratch handed over as working storage that
    // lives until the parse ends.
    if (!element.ViewAttributeText(name, scratch, text)) return 0;
    return ParseNumberText(text);
}

// ---- Paths -------------------------------------------------------------------------

void SetNameInPredicate(std::u16string& path, std::size_t prefixLength, std::u16string_view name) {
    if (name.find(u'\'') == std::u16string_view::npos) {
        // What XPathLiteral makes of a name without an apostrophe (every
        // ordinary name) follows the prefix's apostrophe.
        path.resize(prefixLength);
        // Example: the prefix "/innerpsd/item[@name='" and the name "Tray" give
        // "/innerpsd/item[@name='Tray']". Resizing rather than clearing keeps the shared prefix
        // for the next name.
        path.append(name);
        path.push_back(u'\'');
        path.push_back(u']');
    } else {
        // A name holding an apostrophe cannot sit inside the prefix's single quote, so that
        // apostrophe is cut off (prefixLength - 1) and XPathLiteral writes the whole quoted form;
        // prefixLength must point just past that apostrophe.
        path.resize(prefixLength - 1);
        path.append(XPathLiteral(name));
        path.push_back(u']');
    }
}

void AppendNamePredicate(std::u16string& path, std::u16string_view name) {
    // Appending the predicate start first makes the current size exactly the prefix length that
    // SetNameInPredicate expects.
    path.append(kNamePredicateStart);
    SetNameInPredicate(path, path.size(), name);
}

std::u16string ModelItemsPath(std::u16string_view modelId) {
    std::u16string path(u"/psd/model[@id= ");
    // Unlike item names, which take a shortcut when they hold no apostrophe, the model id always
    // goes through XPathLiteral.
    path += XPathLiteral(modelId);
    path += u"]/item";
    return path;
}

namespace {

constexpr std::u16string_view kInnerItemsPath = u"/innerpsd/item";

// `ownerPath` followed by `step` ("/constraint[1]" or "/string[1]"): the
// path of the first position.
void SetFirstPosition(std::u16string& path, std::u16string_view ownerPath,
                      std::u16string_view step) {
    // Example: the owner "/innerpsd/item[@name='Tray']" and kConstraintStep give
    // ".../constraint[1]"; NextPosition then rewrites it to [2], [3] and so on in place.
    path.assign(ownerPath);
    path.append(step);
}

// The position before the closing "]" of `path` plus one, in place: the
// decimal text that IncrementDecimalString gives.
void NextPosition(std::u16string& path) {
    // The last unit is taken to be "]", so the scan starts at the digit before it; each 9 becomes
    // 0 and carries to the left.
    std::size_t digit = path.size() - 1;
    while (digit-- > 0) {
        if (path[digit] != u'9') {
            ++path[digit];
            return;
        }
        path[digit] = u'0';
        // When the carry reaches "[", a leading 1 is inserted: "[9]" becomes "[10]" and "[99]"
        // becomes "[100]", while "[19]" carries into its 1 and becomes "[20]".
        if (path[digit - 1] == u'[') {
            path.insert(digit, 1, u'1');
            return;
        }
    }
}

// Both steps start at position 1, matching the 1-based n of the loops that advance them.
constexpr std::u16string_view kConstraintStep = u"/constraint[1]";
constexpr std::u16string_view kStringStep = u"/string[1]";

}  // namespace

// ---- The loader ------------------------------------------------------------------

PsdLoader::PsdLoader(const HostServices* hostServices, const SpecFilterMap* specFilter)
    : hostServices_(hostServices), specFilter_(specFilter) {}

PsdLoader::~PsdLoader() = default;

void PsdLoader::Charge(std::size_t elements) {
    // The extra 1 counts the call itself, so repeated lookups that select nothing still use up the
    // limit.
    workDone_ += elements + 1;
    if (workDone_ > workLimit_) throw Overrun{};
}

PsdNodeSelection PsdLoader::Children(PsdNodeList owners, std::u16string_view childName) {
    PsdNodeSelection children = ChildrenOf(owners, childName);
    // Owners are charged as well as results, so the cost grows with the number of owners asked
    // about even when no children are found.
    Charge(owners.size() + children.size());
    return children;
}

PsdNodeSelection PsdLoader::NthChild(PsdNodeList owners, std::u16string_view childName,
                                     std::size_t position) {
    // Charged the same way as Children, for the n-th child of each owner.
    PsdNodeSelection children = NthChildOf(owners, childName, position);
    Charge(owners.size() + children.size());
    return children;
}

bool PsdLoader::FindOpenPathText(const XmlDocumentHolder& document, std::u16string_view path,
                                 PsdNodeList& elements) const {
    // The search runs newest first, so the innermost of several scopes with equal text wins; the
    // text is compared here, unlike the pointer check that FindOpenPath tries first.
    for (auto open = openPaths_.rbegin(); open != openPaths_.rend(); ++open) {
        if (open->document == &document && open->path == path) {
            elements = open->elements;
            return true;
        }
    }
    return false;
}

bool PsdLoader::LoadModel(const std::u16string& modelId, const PsdDocument& modelDocument,
                          const PsdDocument& innerDocument, CapsModel& model) {
    PsdItemIndex modelIndex;
    PsdItemPath modelPath = ModelItemPath(modelId);
    // The caller's pre-found model elements, or null, go into the path so that the index can use
    // them instead of searching the root's children.
    modelPath.modelElements = modelElements_;
    modelIndex.Build(modelDocument, modelPath);
    PsdItemIndex ownInnerIndex;
    // An index given through SetInnerIndex is used as it is; only without one is the inner
    // document indexed here, once per call.
    if (innerIndex_ == nullptr) ownInnerIndex.Build(innerDocument, InnerItemPath());
    const PsdItemIndex& innerIndex = innerIndex_ != nullptr ? *innerIndex_ : ownInnerIndex;

    // Every element is normally taken a few times; repeated item and entry
    // names multiply that. The limit leaves ample room for repetitions that
    // real documents have, and keeps a hostile document from making a model
    // of quadratic size.
    constexpr std::size_t kWorkPerElement = 16;
    // Example: 1,000 model nodes and 500 inner nodes allow 16 * 1,500 + 200,000 = 224,000 units of
    // work before Charge throws.
    constexpr std::size_t kWorkAllowance = 200000;
    workDone_ = 0;
    workLimit_ =
        kWorkPerElement * (modelIndex.NodeCount() + innerIndex.NodeCount()) + kWorkAllowance;
    // The counters and open paths are reset, so each call is limited on its own and sees no scope
    // from an earlier call.
    openPaths_.clear();

    // The item path of each item element, open while the item is read.
    std::size_t itemPrefix = 0;
    // Sets the shared part "{items path}[@name='" in itemPath_ and remembers its length, so each
    // item rewrites only its name and the closing "']".
    const auto setItemsPath = [&](std::u16string_view itemsPath) {
        itemPath_.assign(itemsPath);
        itemPath_.append(kNamePredicateStart);
        itemPrefix = itemPath_.size();
    };
    const auto itemSource = [&](const XmlDocumentHolder& document, const PsdItemIndex& index,
                                std::size_t position) {
        ItemSource source;
        source.document = &document;
        // ItemsNamedLike gives every element that shares this item's name, which is how same-named
        // elements all reach one item's children.
        source.elements = index.ItemsNamedLike(position);
        SetNameInPredicate(itemPath_, itemPrefix,
                           ReadPsdText(index.Items()[position]->element, psd::kName));
        // The view points into itemPath_, so it stays valid only until the next item's name is
        // set; each item is read completely before that happens.
        source.path = itemPath_;
        return source;
    };

    try {
        ReadPsdVersion(modelDocument, model);

        setItemsPath(ModelItemsPath(modelId));
        for (std::size_t position = 0; position < modelIndex.Items().size(); ++position) {
            ItemSource source = itemSource(modelDocument, modelIndex, position);
            // Only model items carry the index used for custom media lookups; inner items leave it
            // null.
            source.customTextIndex = &modelIndex;
            // Each element position charges all elements of its name, so n same-named elements
            // cost about n squared; this is what keeps repeated names bounded.
            Charge(source.elements.size());
            // The scope lets everything that ReadItem calls answer the item path from the index,
            // and it closes before the next item rewrites itemPath_.
            const PathScope open(*this, modelDocument, source.path, source.elements);
            // A null item (unknown type, no range child, or a default naming no entry) is skipped
            // without failing the load.
            if (auto item = ReadItem(*modelIndex.Items()[position], source, model))
                model.AddItem(std::move(item));
        }

        setItemsPath(kInnerItemsPath);
        // Work counted from here on is the inner items' share, charged afterwards to the thread's
        // creation budget when SetInnerIndex asked for that.
        const std::size_t innerReadsFrom = workDone_;
        for (std::size_t position = 0; position < innerIndex.Items().size(); ++position) {
            const ItemSource source = itemSource(innerDocument, innerIndex, position);
            Charge(source.elements.size());
            const PathScope open(*this, innerDocument, source.path, source.elements);
            if (auto item = ReadInnerItem(*innerIndex.Items()[position], source, model))
                model.AddItem(std::move(item));
        }
        // A refused charge fails the load the same way an Overrun does, leaving the items added so
        // far in the model.
        if (chargeInnerReads_ &&
            !CreationBudget::ChargeCurrent(CreationBudget::Kind::Nodes, workDone_ - innerReadsFrom))
            return false;

        // These run only after every item has been added, because they work over the model's
        // items; the option features come last.
        AddPsdSupportFeatures(model, modelIndex);
        AddDefaultDataInfo(model);
        SynthesizeOptionFeatures(model);
    } catch (const Overrun&) {
        // An Overrun can come from any charged lookup inside the readers; the partly filled model
        // is left for the caller to discard.
        return false;
    }
    return true;
}

std::unique_ptr<ConstraintCondition> PsdLoader::ReadCondition(const XmlDocumentHolder&,
                                                              const XmlElement& element,
                                                              CapsModel* model) {
    // The document and the loader's state go unused; the call only forwards to ReadPsdCondition.
    return ReadPsdCondition(element, model);
}

bool PsdLoader::ReadPsdVersion(const PsdDocument& modelDocument, CapsModel& model) {
    // Only the root element is looked at: it is the /psd element or there is none.
    const XmlDocument* document = modelDocument.GetXmlDocument();
    // Without a parsed XML document nothing is added, and the model has no version item.
    if (document == nullptr) return false;
    bool found = false;
    std::u16string version;
    document->WalkElements([&](std::size_t, const XmlElementView& root) {
        found = root.Is(psd::kPsd);
        // A missing "version" attribute still adds the item, with empty text.
        if (found) version = ReadPsdText(PsdElement(root), psd::kVersion);
        return false;
    });
    if (!found) return false;
    model.AddItem(std::make_unique<StorageItem>(
        std::u16string(kPsdVersionItem), std::u16string(psd::kAttribute), std::move(version)));
    return true;
}

std::unique_ptr<CapsItem> PsdLoader::ReadItem(const PsdNode& element, const ItemSource& source,
                                              CapsModel& model) {
    const PsdElement& attributes = element.element;
    // The checks run in this order: a category equal to psd::kAttribute wins over any type, so
    // such an element always becomes a storage item, and the two string types both give string
    // items.
    if (attributes.AttributeEquals(psd::kCategory, psd::kAttribute))
        return ReadAttributeItem(element);
    if (attributes.AttributeEquals(psd::kType, psd::kPickOne))
        return ReadPickOneItem(element, source, model);
    if (attributes.AttributeEquals(psd::kType, psd::kRange))
        return ReadRangeItem(element, source, model);
    if (attributes.AttributeEquals(psd::kType, psd::kStringLimit) ||
        attributes.AttributeEquals(psd::kType, psd::kString))
        return ReadStringItem(element, source, model);
    // Any other type gives null, and LoadModel leaves the element out.
    return nullptr;
}

std::unique_ptr<StorageItem> PsdLoader::ReadAttributeItem(const PsdNode& element) {
    const PsdElement& attributes = element.element;
    // The category stored is the element's own category text, which ReadItem has already matched
    // to psd::kAttribute.
    return std::make_unique<StorageItem>(ReadPsdText(attributes, psd::kName),
                                         ReadPsdText(attributes, psd::kCategory),
                                         ReadDefault(attributes));
}

std::u16string PsdLoader::ReadDefault(const PsdElement& element) const {
    return ReadPsdText(element, psd::kDefault);
}

std::int32_t PsdLoader::ReadPriority(const PsdElement& element) const {
    const XmlAttributeValue priority = element.GetAttribute(psd::kPriority);
    // An absent attribute gives -1, while a present but non-numeric one gives 0 through
    // ParsePsdNumber, so the two cases stay distinct.
    return priority.HasValue() ? ParsePsdNumber(priority.GetValue()) : -1;
}

std::unique_ptr<PickOneItem> PsdLoader::ReadPickOneItem(const PsdNode& element,
                                                        const ItemSource& source,
                                                        CapsModel& model) {
    const PsdElement& attributes = element.element;
    std::u16string name = ReadPsdText(attributes, psd::kName);
    // Kept as a copy because it is needed again after the item is built, to pick the current
    // entry.
    std::u16string rawDefault = ReadDefault(attributes);
    const bool hidden = ReadPsdFlag(attributes, psd::kHidden);
    PickOneEntryList entries = ReadEntries(name, source, model);
    std::u16string category = ReadPsdText(attributes, psd::kCategory);
    RuleList rules = ReadConstraints(*source.document, source.path, model);
    std::vector<DataInfoEntry> dataInfo = ReadDataInfo(*source.document, source.path);
    const std::int32_t priority = ReadPriority(attributes);

    auto item = std::make_unique<PickOneItem>(std::move(name), std::move(category), rawDefault,
                                              hidden, priority, std::move(dataInfo),
                                              std::move(rules), std::move(entries));
    // An item whose default names none of its entries is dropped entirely rather than added with
    // no current entry.
    if (!SelectDefaultEntry(*item, rawDefault)) return nullptr;
    return item;
}

bool PsdLoader::SelectDefaultEntry(PickOneItem& item, const std::u16string& rawDefault) {
    // The default may be a value macro; only the first of its expanded values is looked up among
    // the entry names.
    const SharedTextList values = ExpandValueMacro(nullptr, rawDefault, nullptr);
    if (!values || values->empty()) {
        // The item's constructor refuses such a default before this point.
        throw std::out_of_range("default value without a value");
    }
    PickOneEntry* entry = item.FindEntry(values->front());
    if (entry == nullptr) return false;
    item.SetCurrentEntry(entry);
    return true;
}

std::unique_ptr<RangeItem> PsdLoader::ReadRangeItem(const PsdNode& element,
                                                    const ItemSource& source, CapsModel& model) {
    const PsdElement& attributes = element.element;
    std::u16string name = ReadPsdText(attributes, psd::kName);
    std::u16string category = ReadPsdText(attributes, psd::kCategory);
    std::u16string rawDefault = ReadDefault(attributes);
    const bool hidden = ReadPsdFlag(attributes, psd::kHidden);
    std::vector<DataInfoEntry> dataInfo = ReadDataInfo(*source.document, source.path);
    RuleList rules = ReadConstraints(*source.document, source.path, model);
    const std::int32_t priority = ReadPriority(attributes);

    // Only the first "range" child among all elements of the item's name is used, and the item is
    // dropped without one; absent min, max, step or magnification attributes read as 0.
    const PsdNodeSelection ranges = Children(source.elements, psd::kRange);
    if (ranges.empty()) return nullptr;
    const PsdElement& range = ranges.front()->element;
    return std::make_unique<RangeItem>(
        std::move(name), std::move(category), std::move(rawDefault), hidden, priority,
        std::move(dataInfo), std::move(rules), ReadPsdNumber(range, psd::kMin),
        ReadPsdNumber(range, psd::kMax), ReadPsdNumber(range, psd::kStep),
        ReadPsdNumber(range, psd::kMagnification));
}

std::unique_ptr<StringItem> PsdLoader::ReadStringItem(const PsdNode& element,
                                                      const ItemSource& source, CapsModel& model) {
    const PsdElement& attributes = element.element;
    std::u16string name = ReadPsdText(attributes, psd::kName);
    std::u16string category = ReadPsdText(attributes, psd::kCategory);
    std::u16string rawDefault = ReadDefault(attributes);
    const bool hidden = ReadPsdFlag(attributes, psd::kHidden);
    const std::int32_t priority = ReadPriority(attributes);
    // Limits are read before the item's own rules; both use the open item path, and each limit
    // opens its own path for its rules.
    StringLimitList limits = ReadStringLimits(*source.document, source.path, model);
    RuleList rules = ReadConstraints(*source.document, source.path, model);
    std::vector<DataInfoEntry> dataInfo = ReadDataInfo(*source.document, source.path);
    return std::make_unique<StringItem>(std::move(name), std::move(category), std::move(rawDefault),
                                        hidden, priority, std::move(dataInfo), std::move(rules),
                                        std::move(limits));
}

StringLimitList PsdLoader::ReadStringLimits(const XmlDocumentHolder& document,
                                            std::u16string_view itemPath, CapsModel& model) {
    StringLimitList limits;
    PsdNodeList items;
    // On an open item path, positions run over the combined "string" children of every element of
    // the name: limit n takes its attributes from the n-th of that selection and its rules from
    // the n-th "string" of each element.
    if (FindOpenPath(document, itemPath, items)) {
        const PsdNodeSelection elements = Children(items, psd::kString);
        if (elements.empty()) return limits;
        SetFirstPosition(stringPath_, itemPath, kStringStep);
        // stringPath_ advances in the loop step, after the PathScope of position n has closed, so
        // an open scope never sees its text change.
        for (std::size_t n = 1; n <= elements.size(); ++n, NextPosition(stringPath_)) {
            // {item path}/string[n]: the n-th "string" of every element of
            // the item, whose rules are the limit's.
            const PsdNodeSelection strings = NthChild(items, psd::kString, n);
            // The same stringPath_ buffer goes to ReadStringLimit, so FindOpenPath matches it by
            // pointer without comparing text.
            const PathScope open(*this, document, stringPath_, strings);
            limits.push_back(
                ReadStringLimit(document, elements[n - 1]->element, stringPath_, model));
        }
        return limits;
    }
    // Outside an open path, the selection is XPath over {item path}/string, and stringPath_ is
    // numbered alongside it so that each limit's rules come from {item path}/string[n].
    std::u16string path(itemPath);
    path += u'/';
    path += psd::kString;
    const std::vector<XmlElement> elements = SelectXmlElements(document, std::move(path));
    SetFirstPosition(stringPath_, itemPath, kStringStep);
    for (const XmlElement& element : elements) {
        limits.push_back(ReadStringLimit(document, element, stringPath_, model));
        NextPosition(stringPath_);
    }
    return limits;
}

template <class Element>
std::unique_ptr<StringLimit> PsdLoader::ReadStringLimit(const XmlDocumentHolder& document,
                                                        const Element& element,
                                                        std::u16string_view stringPath,
                                                        CapsModel& model) {
    RuleList rules = ReadConstraints(document, stringPath, model);
    // The fourth constructor argument is passed as false for every limit read here.
    return std::make_unique<StringLimit>(
        ReadPsdNumber(element, psd::kMin), ReadPsdNumber(element, psd::kMax),
        ReadPsdText(element, psd::kCharType), false, ReadPsdFlag(element, psd::kRequired),
        ReadPsdFlag(element, psd::kAsPossible), std::move(rules));
}

std::vector<DataInfoEntry> PsdLoader::ReadDataInfo(const XmlDocumentHolder& document,
                                                   std::u16string_view itemPath) {
    std::vector<DataInfoEntry> dataInfo;
    // The generic lambda accepts either a tree PsdElement or an XPath XmlElement, whichever
    // ForEachChild hands over; absent numbers read as 0.
    ForEachChild(document, itemPath, psd::kDataInfo, [&](const auto& element) {
        dataInfo.emplace_back(ReadPsdNumber(element, psd::kId),
                              ReadPsdNumber(element, psd::kOffset),
                              ReadPsdText(element, psd::kType), ReadPsdNumber(element, psd::kSize));
    });
    return dataInfo;
}

RuleList PsdLoader::ReadConstraints(const XmlDocumentHolder& document,
                                    std::u16string_view ownerPath, CapsModel& model) {
    RuleList rules;
    PsdNodeList owners;
    if (FindOpenPath(document, ownerPath, owners)) {
        // Same scheme as ReadStringLimits: positions run over the combined "constraint" children
        // of all owner elements, and rule n takes its conditions from the n-th constraint of each
        // owner.
        const PsdNodeSelection elements = Children(owners, psd::kConstraint);
        if (elements.empty()) return rules;
        SetFirstPosition(constraintPath_, ownerPath, kConstraintStep);
        // Numbered by element, whether or not an element gives a rule.
        for (std::size_t n = 1; n <= elements.size(); ++n, NextPosition(constraintPath_)) {
            const PsdNodeSelection constraints = NthChild(owners, psd::kConstraint, n);
            // Opening constraintPath_ lets ReadConditions answer {owner
            // path}/constraint[n]/condition from the index; the scope closes before NextPosition
            // rewrites the buffer.
            const PathScope open(*this, document, constraintPath_, constraints);
            if (auto rule =
                    ReadConstraint(document, elements[n - 1]->element, constraintPath_, model))
                rules.push_back(std::move(rule));
        }
        return rules;
    }
    std::u16string path(ownerPath);
    path += u'/';
    path += psd::kConstraint;
    const std::vector<XmlElement> elements = SelectXmlElements(document, std::move(path));
    SetFirstPosition(constraintPath_, ownerPath, kConstraintStep);
    for (const XmlElement& element : elements) {
        if (auto rule = ReadConstraint(document, element, constraintPath_, model))
            rules.push_back(std::move(rule));
        // The path still advances for elements that give no rule, keeping n equal to the element's
        // position.
        NextPosition(constraintPath_);
    }
    return rules;
}

template <class Element>
std::unique_ptr<ConstraintRule> PsdLoader::ReadConstraint(const XmlDocumentHolder& document,
                                                          const Element& element,
                                                          std::u16string_view constraintPath,
                                                          CapsModel& model) {
    // The conditions come from this constraint's path, not from the element itself, so every
    // element at that position contributes.
    ConditionList conditions = ReadConditions(document, constraintPath, model);
    return std::make_unique<ConstraintRule>(
        &model, hostServices_, element.GetAttribute(psd::kFixValue),
        element.GetAttribute(psd::kHidden), std::move(conditions));
}

ConditionList PsdLoader::ReadConditions(const XmlDocumentHolder& document,
                                        std::u16string_view constraintPath, CapsModel& model) {
    ConditionList conditions;
    ForEachChild(document, constraintPath, psd::kCondition, [&](const auto& element) {
        // Conditions that ReadPsdCondition cannot build are dropped, and the rest keep their
        // document order.
        if (auto condition = ReadPsdCondition(element, &model))
            conditions.push_back(std::move(condition));
    });
    return conditions;
}

std::unique_ptr<CapsModel> BuildModelFromPsd(const std::u16string& modelId,
                                             const PsdDocument& modelDocument,
                                             const std::vector<XmlElementView>* modelElements,
                                             const PsdDocument& innerDocument,
                                             const HostServices* hostServices, bool modified,
                                             const SpecFilterMap* specFilter,
                                             const PsdItemIndex* innerIndex,
                                             bool chargeInnerReads) {
    auto model = std::make_unique<CapsModel>();
    model->SetModified(modified);
    PsdLoader loader(hostServices, specFilter);
    loader.SetModelElements(modelElements);
    loader.SetInnerIndex(innerIndex, chargeInnerReads);
    // On failure the partly built model is destroyed here, and the caller gets null.
    if (!loader.LoadModel(modelId, modelDocument, innerDocument, *model)) return nullptr;
    return model;
}

std::unique_ptr<CapsModel> CapsModel::BuildFromPsd(const std::u16string& modelId,
                                                   const PsdDocument& modelDocument,
                                                   const PsdDocument& innerDocument,
                                                   const HostServices* hostServices, bool modified,
                                                   const SpecFilterMap* specFilter) {
    // Without pre-found model elements or an inner index, the loader searches and indexes both
    // documents itself and charges no inner reads.
    return BuildModelFromPsd(modelId, modelDocument, nullptr, innerDocument, hostServices,
                             modified, specFilter);
}

}  // namespace capsdb
