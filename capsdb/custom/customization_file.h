#pragma once
// The customization document: the XML that the host keeps for a print queue
// under "UI_Customize", root element "qmt". Every customization step opens
// its own CustomizationFile over the value's bytes and reads it through
// absolute XPath selections; the cursor operations walk the document the old
// way, element by element.
//
// Names and values are compared exactly (case-sensitive, no trimming); an
// absent attribute reads as the empty text.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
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
    std::vector<XmlElement> SelectCustomer() const;
    std::vector<XmlElement> SelectDeviceSettings() const;
    // The item children of every devicesettings element whose independent
    // and drivername attributes equal these texts.
    std::vector<XmlElement> SelectDeviceSettingsItems(std::u16string_view independent,
                                                      std::u16string_view driverName) const;
    std::vector<XmlElement> SelectUpdateWithBidi() const;
    std::vector<XmlElement> SelectPopupBeforePrint() const;
    // The item children of every popupbeforeprint element of this type.
    std::vector<XmlElement> SelectPopupItems(std::u16string_view type) const;

    // Any absolute XPath over the document.
    std::vector<XmlElement> Select(const std::u16string& xpath) const;

    XmlDocument& Document() const { return *document_; }

private:
    bool StepAndScan(std::initializer_list<std::u16string_view> parents, bool needsVersion,
                     std::u16string_view wanted);
};

// The document in the bytes of the host value, or null when they are not a
// well-formed document with a root element. DTDs and external entities are
// never loaded.
std::unique_ptr<CustomizationFile> OpenCustomizationFile(std::span<const std::uint8_t> bytes);

}  // namespace capsdb
