// Opens arbitrary bytes as a customization document and compares, for the
// paths that the customization steps build with the names the document
// holds, the answer of CustomizationFile's index with libxml2's selection
// of the same path: the same elements in the same order, or a trap. Paths
// cut short or run on past the end select what libxml2 selects too.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "capsdb/custom/customization_file.h"
#include "capsdb/xml/xml_selection.h"

namespace {

using namespace capsdb;
namespace cz = customization;

// At most this many names of each kind are tried, so that a large document
// stays a short run.
constexpr std::size_t kMaxNames = 8;

// What tells the elements of a selection apart in these documents: the
// name and the attributes that the steps read.
std::u16string Describe(const std::u16string& name, const XmlAttributeValue* values,
                        std::size_t count) {
    std::u16string text = name;
    for (std::size_t i = 0; i < count; ++i) {
        text += values[i].HasValue() ? u"|+" : u"|-";
        text += values[i].GetValue();
    }
    return text;
}

constexpr std::u16string_view kAttributes[] = {cz::kName, cz::kType, cz::kId, cz::kValue, u"k"};

std::vector<std::u16string> Described(const std::vector<CustomizationElement>& elements) {
    std::vector<std::u16string> described;
    for (const CustomizationElement& element : elements) {
        XmlAttributeValue values[std::size(kAttributes)];
        for (std::size_t i = 0; i < std::size(kAttributes); ++i)
            values[i] = element.GetAttribute(kAttributes[i]);
        described.push_back(Describe(element.GetName(), values, std::size(kAttributes)));
    }
    return described;
}

std::vector<std::u16string> Described(const std::vector<XmlElement>& elements) {
    std::vector<std::u16string> described;
    for (const XmlElement& element : elements) {
        XmlAttributeValue values[std::size(kAttributes)];
        for (std::size_t i = 0; i < std::size(kAttributes); ++i)
            values[i] = element.GetAttribute(kAttributes[i]);
        described.push_back(Describe(element.GetName(), values, std::size(kAttributes)));
    }
    return described;
}

void Compare(const CustomizationFile& file, const std::u16string& xpath) {
    const auto fromIndex = file.SelectFromIndex(xpath);
    if (!fromIndex) __builtin_trap();
    if (Described(*fromIndex) != Described(SelectXmlElements(file, xpath))) __builtin_trap();
}

// An expression that begins as one of the index's paths and does not end
// as one: what the file selects is what libxml2 selects, whether the index
// answers it or leaves it to libxml2.
void CompareUnfinished(const CustomizationFile& file, const std::u16string& xpath) {
    if (Described(file.Select(xpath)) != Described(SelectXmlElements(file, xpath)))
        __builtin_trap();
}

// The texts of an attribute of the elements, each once, at most kMaxNames.
std::vector<std::u16string> Names(const std::vector<CustomizationElement>& elements,
                                  std::u16string_view attribute) {
    std::vector<std::u16string> names;
    std::unordered_set<std::u16string> seen;
    for (const CustomizationElement& element : elements) {
        if (names.size() == kMaxNames) break;
        const XmlAttributeValue value = element.GetAttribute(attribute);
        if (seen.insert(value.GetValue()).second) names.push_back(value.GetValue());
    }
    return names;
}

std::u16string Predicate(std::u16string_view attribute, std::u16string_view value) {
    return BuildXPathPredicate(attribute, value, cz::kEqual);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::unique_ptr<CustomizationFile> file =
        OpenCustomizationFile(std::span<const std::uint8_t>(data, size));
    if (!file) return 0;

    const std::u16string locked = CustomizationPath({cz::kFeatureLock, cz::kItem});
    const std::u16string modified = CustomizationPath({cz::kModifyItem, cz::kItem});
    const std::u16string popups = CustomizationPath({cz::kPopupBeforePrint});
    for (const std::u16string& path :
         {locked, modified, popups, CustomizationPath({cz::kCustomer}),
          CustomizationPath({cz::kUpdateWithBidi}), CustomizationPath({cz::kDeviceSettings})}) {
        Compare(*file, path);
    }
    for (const std::u16string& name : Names(file->Select(locked), cz::kName)) {
        Compare(*file, locked + Predicate(cz::kName, name));
        Compare(*file, locked + Predicate(cz::kName, name) + u"/pickone");
    }
    for (const std::u16string& name : Names(file->Select(modified), cz::kName)) {
        const std::u16string items = modified + Predicate(cz::kName, name);
        Compare(*file, items);
        Compare(*file, items + u"/string");
        Compare(*file, items + u"/pickone");
        for (const std::u16string& entry : Names(file->Select(items + u"/pickone"), cz::kName)) {
            const std::u16string entries = items + u"/pickone" + Predicate(cz::kName, entry);
            Compare(*file, entries);
            Compare(*file, entries + u"//datavalue");
            for (const std::u16string_view tail : {u"//", u"/", u"//datavalu", u"//datavalue/"})
                CompareUnfinished(*file, entries + std::u16string(tail));
        }
    }
    for (const std::u16string& type : Names(file->Select(popups), cz::kType)) {
        Compare(*file, popups + Predicate(cz::kType, type));
        Compare(*file, popups + Predicate(cz::kType, type) + u"/item");
    }
    return 0;
}
