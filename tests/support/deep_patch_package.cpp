/*
 * Builds a test package of four text files: a model document whose four pickone items are followed
 * by deeply nested empty elements, the inner data for those items, and two plug-in patches that
 * each merge one entry into the same item. The deep patch carries the caller's path escaped for an
 * XML attribute. The second names the item by the path StyledDestination builds for it.
 */
#include "tests/support/deep_patch_package.h"

#include "capsdb/common/text_conversions.h"
#include "tests/support/patched_model_package.h"

namespace capsdb::test {

namespace {

constexpr int kItems = 4;

// Converts to UTF-8 and escapes only <, & and " byte by byte; multi-byte UTF-8 sequences pass
// through unchanged, since none of their bytes equal these ASCII characters.
std::string Escaped(const std::u16string& text) {
    std::string out;
    for (const char c : WideToUtf8(text)) {
        if (c == '<') out += "&lt;";
        else if (c == '&') out += "&amp;";
        else if (c == '"') out += "&quot;";
        else out += c;
    }
    return out;
}

// Attributes are pasted in as given: escapedPath must already be escaped, while item and entry go
// in raw.
std::string Merge(const std::string& escapedPath, const std::string& item,
                  const std::string& entry) {
    return "<merge txpath=\"" + escapedPath + "\"><item name=\"" + item + "\"><pickone name=\"" +
           entry + "\"/></item></merge>\n";
}

std::string Patch(const std::string& merges) {
    return "<pluginpsd version=\"1.0\">\n" + merges + "</pluginpsd>\n";
}

std::string Plain(const std::string& item) {
    return StyledDestination(DestinationStyle::ModelAndName, item);
}

std::string DeepModelDocument() {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<psd version=\"1.2\">\n";
    xml += "<model id=\"" + WideToUtf8(kPatchedModelId) + "\">\n";
    for (int i = 0; i < kItems; ++i) {
        xml += "<item name=\"" + PatchedItemName(i) +
               "\" category=\"feature\" type=\"pickone\" default=\"e0\"><pickone "
               "name=\"e0\"/></item>\n";
    }
    // With psd and model around them, the innermost a sits 254 elements deep.
    for (int i = 0; i < 252; ++i) xml += "<a>";
    for (int i = 0; i < 252; ++i) xml += "</a>";
    return xml + "\n</model>\n</psd>\n";
}

std::string InnerDocument() {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<innerpsd version=\"1.0\">\n";
    for (int i = 0; i < kItems; ++i) {
        // Each item gets one datainfo and an e0 entry with a data value, matching the e0 default
        // the model document gives it.
        xml += "<item name=\"" + PatchedItemName(i) +
               "\"><datainfo id=\"2\" offset=\"0\" type=\"char\" size=\"1\"/><pickone "
               "name=\"e0\"><datavalue id=\"2\" value=\"0\"/></pickone></item>\n";
    }
    return xml + "</innerpsd>\n";
}

}  // namespace

// Item 1 is one of the kItems items that both documents declare, so it exists in the model and in
// the inner data.
std::string DeepPatchedItemName() { return PatchedItemName(1); }

PsdPackageBuilder DeepPatchPackage(const std::u16string& deepPath) {
    const std::string item = DeepPatchedItemName();
    PsdPackageBuilder package;
    package.AddText(u"patched.psd", DeepModelDocument())
        .AddCheckFor(u"patched.psd")
        .AddText(u"innerdata.psd", InnerDocument())
        .AddText(u"plugin/m/deep.psd", Patch(Merge(Escaped(deepPath), item, "deep")))
        .AddText(u"plugin/z/after.psd", Patch(Merge(Plain(item), item, "after")));
    return package;
}

}  // namespace capsdb::test
