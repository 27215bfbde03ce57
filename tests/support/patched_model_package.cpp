#include "tests/support/patched_model_package.h"

namespace capsdb::test {

namespace {

constexpr int kEntries = 8;

// Built by appending: GCC 12 warns falsely (-Wrestrict) about a literal
// added in front of a temporary string.
std::string Numbered(const char* prefix, int index) {
    std::string name(prefix);
    name += std::to_string(index);
    return name;
}

std::string Item(int index) {
    const std::string name = PatchedItemName(index);
    std::string xml = "<item name=\"" + name +
                      "\" category=\"feature\" type=\"pickone\" default=\"e0\" priority=\"" +
                      std::to_string(100 + index % 500) + "\">";
    xml += "<datainfo id=\"1\" offset=\"" + std::to_string(index % 64) +
           "\" type=\"short\" size=\"2\"/>";
    for (int r = 0; r < 2; ++r) {
        xml += "<constraint fixvalue=\"e0\"><condition expression=\"" +
               PatchedItemName((index + r + 1) % 1200) + " == " + Numbered("e", r + 1) +
               "\"/></constraint>";
    }
    for (int e = 0; e < kEntries; ++e) {
        xml += "<pickone name=\"" + Numbered("e", e) + "\"><datavalue id=\"1\" value=\"" +
               std::to_string(e * 3 + index % 7) + "\"/></pickone>";
    }
    return xml + "</item>\n";
}

std::string SmallModel(const char* id) {
    return std::string("<model id=\"") + id + "\">" + Item(0) + Item(1) + "</model>\n";
}

std::string ModelDocument(const PatchedPackageShape& shape) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<psd version=\"1.2\">\n";
    xml += SmallModel("Patched 10");
    xml += SmallModel("Patched 20");
    xml += "<model id=\"Patched 1200\">\n";
    for (int i = 0; i < shape.items; ++i) xml += Item(i);
    return xml + "</model>\n</psd>\n";
}

std::string InnerDocument(const PatchedPackageShape& shape) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<innerpsd version=\"1.0\">\n";
    for (int i = 0; i < shape.items; ++i) {
        xml += "<item name=\"" + PatchedItemName(i) +
               "\" priority=\"5\"><datainfo id=\"2\" offset=\"0\" type=\"char\" size=\"1\"/>";
        for (int e = 0; e < kEntries; ++e) {
            xml += "<pickone name=\"" + Numbered("e", e) + "\"><datavalue id=\"2\" value=\"" +
                   std::to_string(e) + "\"/></pickone>";
        }
        xml += "</item>\n";
    }
    return xml + "</innerpsd>\n";
}

std::string Destination(PatchDestination shape, const std::string& item) {
    switch (shape) {
        case PatchDestination::ModelAndName:
            return "/psd/model[@id='Patched 1200']/item[@name='" + item + "']";
        case PatchDestination::AnyModel:
            return "/psd/model/item[@name='" + item + "']";
        case PatchDestination::Descendant:
            return "//item[@name='" + item + "']";
    }
    return {};
}

std::string PickOneItem(const std::string& name, const std::string& entries) {
    return "<item name=\"" + name + "\" category=\"feature\" type=\"pickone\" default=\"" +
           entries.substr(0, entries.find(' ')) + "\">" + [&] {
               std::string xml;
               std::size_t start = 0;
               while (start <= entries.size()) {
                   const std::size_t end = std::min(entries.find(' ', start), entries.size());
                   xml += "<pickone name=\"" + entries.substr(start, end - start) + "\"/>";
                   start = end + 1;
               }
               return xml;
           }() + "</item>";
}

std::string Patch(const PatchedPackageShape& shape, int patch) {
    std::string xml = "<pluginpsd version=\"1.0\">\n";
    for (int m = 0; m < shape.merges; ++m) {
        const std::string item = PatchedItemName(MergedItemIndex(shape, patch, m));
        xml += "<merge txpath=\"" + Destination(shape.destination, item) + "\"><item name=\"" +
               item + "\"><pickone name=\"" + PatchedEntryName(patch, m) + "\"/></item></merge>\n";
    }
    if (shape.destination == PatchDestination::ModelAndName) {
        const std::string added = AddedItemName(patch);
        xml += "<merge txpath=\"" + Destination(shape.destination, added) + "\">" +
               PickOneItem(added, "on off") + "</merge>\n";
    }
    return xml + "</pluginpsd>\n";
}

std::string InnerPatch(const PatchedPackageShape& shape) {
    std::string xml = "<pluginpsd version=\"1.0\">\n";
    for (int m = 0; m < shape.innerMerges; ++m) {
        const std::string added = AddedInnerItemName(m);
        xml += "<merge txpath=\"/innerpsd/item[@name='" + added + "']\">" +
               PickOneItem(added, "i0 i1").insert(5, " inneritem=\"yes\"") + "</merge>\n";
    }
    return xml + "</pluginpsd>\n";
}

std::string ReplaceRules(const PatchedPackageShape& shape) {
    std::string xml = "<extcapspsd version=\"1.0\">\n";
    for (int r = 0; r < shape.replaceRules; ++r) {
        const std::string item = PatchedItemName(ReplacedItemIndex(shape, r));
        xml += "<replace txpath=\"/psd/model/item[@name='" + item + "']\">" +
               PickOneItem(item, "r s") + "</replace>\n";
    }
    return xml + "</extcapspsd>\n";
}

}  // namespace

std::string PatchedItemName(int index) { return Numbered("printer_capability_item_", index); }

int MergedItemIndex(const PatchedPackageShape& shape, int patch, int merge) {
    // Spread over the model, each item merged into once.
    return (patch * shape.merges + merge) * 7 % shape.items;
}

std::string PatchedEntryName(int patch, int merge) {
    return Numbered("plugin", patch) + Numbered("_", merge);
}

std::string AddedItemName(int patch) { return Numbered("plugin_item_", patch); }

std::string AddedInnerItemName(int merge) { return Numbered("inner_item_", merge); }

int ReplacedItemIndex(const PatchedPackageShape& shape, int rule) {
    // Items no merge reaches when the merges take fewer than a seventh.
    return (shape.items - 1 - rule * 7 % shape.items + shape.items) % shape.items;
}

PsdPackageBuilder PatchedModelPackage(const PatchedPackageShape& shape) {
    PsdPackageBuilder package;
    package.AddText(u"patched.psd", ModelDocument(shape))
        .AddCheckFor(u"patched.psd")
        .AddText(u"innerdata.psd", InnerDocument(shape));
    for (int p = 0; p < shape.patches; ++p) {
        std::u16string member = u"plugin/p";
        for (char digit : std::to_string(p)) member += static_cast<char16_t>(digit);
        package.AddText(member + u"/patch.psd", Patch(shape, p));
    }
    if (shape.innerMerges > 0)
        package.AddText(u"plugin/inner/plugininnerdata.psd", InnerPatch(shape));
    if (shape.replaceRules > 0) package.AddText(u"extcapsdata.psd", ReplaceRules(shape));
    return package;
}

}  // namespace capsdb::test
