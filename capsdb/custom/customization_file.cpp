#include "capsdb/custom/customization_file.h"

#include <algorithm>

#include "capsdb/common/text_conversions.h"
#include "capsdb/common/xpath_literal.h"

namespace capsdb {

namespace cz = customization;

std::u16string CustomizationPath(std::initializer_list<std::u16string_view> elements) {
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

XmlAttributeValue CustomizationElement::GetAttribute(std::u16string_view name) const {
    std::string text;
    if (!view_.GetAttributeText(name, XmlAttributeScope::AnyNamespace, text)) return {};
    return XmlAttributeValue(Utf8ToWide(text));
}

const std::vector<std::size_t>& CustomizationGroup(const CustomizationGroups& groups,
                                                   const std::u16string& text) {
    static const std::vector<std::size_t> kNone;
    const auto found = groups.find(text);
    return found != groups.end() ? found->second : kNone;
}

CustomizationFile::CustomizationFile(std::unique_ptr<XmlDocument> document)
    : XmlDocumentHolder(std::move(document)) {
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
    std::vector<Kind> path;
    CustomizationIndex& index = index_;
    const auto classify = [&index](Kind parent, const XmlElementView& view) {
        const CustomizationElement element(view);
        switch (parent) {
            case Kind::Root:
                if (view.Is(cz::kCustomer)) {
                    index.customers.push_back(element);
                } else if (view.Is(cz::kUpdateWithBidi)) {
                    index.updateWithBidi.push_back(element);
                } else if (view.Is(cz::kDeviceSettings)) {
                    index.deviceSettings.emplace_back(element);
                    return Kind::DeviceSettings;
                } else if (view.Is(cz::kPopupBeforePrint)) {
                    index.popups.emplace_back(element);
                    return Kind::Popup;
                } else if (view.Is(cz::kFeatureLock)) {
                    return Kind::FeatureLock;
                } else if (view.Is(cz::kModifyItem)) {
                    return Kind::ModifyItem;
                }
                return Kind::Other;
            case Kind::DeviceSettings:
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
                if (view.Is(cz::kString) && item.firstString.empty()) {
                    item.firstString.push_back(element);
                } else if (view.Is(cz::kPickOne)) {
                    item.entries.emplace_back(element);
                    return Kind::ModifiedEntry;
                }
                return Kind::Other;
            }
            case Kind::ModifiedEntry:
                if (view.Is(cz::kDataValue))
                    index.modifiedItems.back().entries.back().children.push_back(element);
                return Kind::ModifiedEntry;
            case Kind::Other:
                break;
        }
        return Kind::Other;
    };
    document_->WalkElements([&](std::size_t depth, const XmlElementView& view) {
        path.resize(depth);
        const Kind kind = depth == 0 ? (view.Is(cz::kRoot) ? Kind::Root : Kind::Other)
                                     : classify(path.back(), view);
        path.push_back(kind);
        return kind != Kind::Other;
    });
}

CustomizationFile::~CustomizationFile() = default;

bool CustomizationFile::StepAndScan(std::initializer_list<std::u16string_view> parents,
                                    bool needsVersion, std::u16string_view wanted) {
    XmlDocument& document = *document_;
    const bool onElement = !document.IsNotElement();
    const std::u16string name = document.GetName();
    bool intoChildren =
        onElement && std::find(parents.begin(), parents.end(), name) != parents.end();
    if (intoChildren && needsVersion) {
        const XmlAttributeValue version = document.GetAttribute(cz::kVersion);
        intoChildren = version.HasValue() && version.GetValue() == cz::kVersion10;
    }
    if (!(intoChildren ? document.MoveToFirstChild() : document.MoveToNextSibling())) {
        return false;
    }
    while (document.IsNotElement() || document.GetName() != wanted) {
        if (!document.MoveToNextSibling()) return false;
    }
    return true;
}

bool CustomizationFile::SeekFeatureLockSection() {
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

std::vector<XmlElement> CustomizationFile::Select(const std::u16string& xpath) const {
    return SelectXmlElements(*this, xpath);
}

std::vector<XmlElement> CustomizationFile::SelectCustomer() const {
    return Select(CustomizationPath({cz::kCustomer}));
}

std::vector<XmlElement> CustomizationFile::SelectDeviceSettings() const {
    return Select(CustomizationPath({cz::kDeviceSettings}));
}

std::vector<XmlElement> CustomizationFile::SelectDeviceSettingsItems(
    std::u16string_view independent, std::u16string_view driverName) const {
    std::u16string path = CustomizationPath({cz::kDeviceSettings});
    path += BuildXPathPredicate(cz::kIndependent, independent, cz::kEqual);
    path += BuildXPathPredicate(cz::kDriverName, driverName, cz::kEqual);
    path += u'/';
    path += cz::kItem;
    return Select(path);
}

std::vector<XmlElement> CustomizationFile::SelectUpdateWithBidi() const {
    return Select(CustomizationPath({cz::kUpdateWithBidi}));
}

std::vector<XmlElement> CustomizationFile::SelectPopupBeforePrint() const {
    return Select(CustomizationPath({cz::kPopupBeforePrint}));
}

std::vector<XmlElement> CustomizationFile::SelectPopupItems(std::u16string_view type) const {
    std::u16string path = CustomizationPath({cz::kPopupBeforePrint});
    path += BuildXPathPredicate(cz::kType, type, cz::kEqual);
    path += u'/';
    path += cz::kItem;
    return Select(path);
}

namespace {

const XmlMarkupLimits kCustomizationLimits{kMaxCustomizationElements, kMaxCustomizationAttributes};

}  // namespace

bool IsWithinCustomizationCeilings(std::span<const std::uint8_t> bytes) {
    if (bytes.size() > kMaxCustomizationBytes) return false;
    XmlParserInput input;
    return input.Prepare(bytes, kCustomizationLimits);
}

std::unique_ptr<CustomizationFile> OpenCustomizationFile(std::span<const std::uint8_t> bytes) {
    if (bytes.size() > kMaxCustomizationBytes) return nullptr;
    std::unique_ptr<XmlDocument> document =
        XmlDocument::CreateFromMemory(bytes, kCustomizationLimits);
    if (!document) return nullptr;
    return std::make_unique<CustomizationFile>(std::move(document));
}

}  // namespace capsdb
