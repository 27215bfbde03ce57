#include "capsdb/custom/customization_file.h"

#include <algorithm>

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

CustomizationFile::CustomizationFile(std::unique_ptr<XmlDocument> document)
    : XmlDocumentHolder(std::move(document)) {}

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

std::unique_ptr<CustomizationFile> OpenCustomizationFile(std::span<const std::uint8_t> bytes) {
    std::unique_ptr<XmlDocument> document = XmlDocument::CreateFromMemory(bytes);
    if (!document) return nullptr;
    return std::make_unique<CustomizationFile>(std::move(document));
}

}  // namespace capsdb
