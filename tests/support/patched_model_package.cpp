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

// The member of the plug-in patch `patch`: "plugin/p<n>/patch.psd".
std::u16string PatchMember(int patch) {
    std::u16string member = u"plugin/p";
    for (char digit : std::to_string(patch)) member += static_cast<char16_t>(digit);
    return member + u"/patch.psd";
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
        package.AddText(PatchMember(p), Patch(shape, p));
    }
    if (shape.innerMerges > 0)
        package.AddText(u"plugin/inner/plugininnerdata.psd", InnerPatch(shape));
    if (shape.replaceRules > 0) package.AddText(u"extcapsdata.psd", ReplaceRules(shape));
    return package;
}

std::string StyledDestination(DestinationStyle style, const std::string& item) {
    const std::string name = "@name='" + item + "'";
    switch (style) {
        case DestinationStyle::Descendant:
            return "//item[" + name + "]";
        case DestinationStyle::And:
            return "/psd/model/item[" + name + " and @type='pickone']";
        case DestinationStyle::First:
            return "/psd/model/item[" + name + "][1]";
        case DestinationStyle::Last:
            return "/psd/model/item[" + name + "][last()]";
        case DestinationStyle::WholeLast:
            return "(/psd/model/item[" + name + "])[last()]";
        case DestinationStyle::ChildAttribute:
            return "/psd/model/item[" + name + "][pickone/@name='e3']";
        case DestinationStyle::DescendantLast:
            return "//item[" + name + " and @type='pickone'][last()]";
        case DestinationStyle::Hoisted:
            return "/psd/model/item[@name=/psd/model[@id='Patched 1200']/item[" + name + "]/@name]";
        case DestinationStyle::ModelAndName:
            return "/psd/model[@id='Patched 1200']/item[" + name + "]";
        case DestinationStyle::UnderModels:
            return "/psd/model//item[" + name + "]";
    }
    return {};
}

StyledPackage StyledModelPackage(const StyledPackageShape& shape) {
    StyledPackage styled;
    const PatchedPackageShape base{shape.items, 0, 0, PatchDestination::ModelAndName, 0, 0};
    styled.package = PatchedModelPackage(base);
    const Bytes& bytes = *styled.package.Find(u"patched.psd");
    std::string document(bytes.begin(), bytes.end());
    std::string others;
    for (int m = 3; m < shape.models; ++m) {
        others += "<model id=\"Other " + std::to_string(m) + "\">";
        for (int i = 0; i < 100; ++i) {
            others += "<item name=\"" + PatchedItemName(i) +
                      "\" type=\"pickone\"><pickone name=\"e3\"/></item>";
        }
        others += "</model>\n";
    }
    document.insert(document.find("<model id=\"Patched 1200\">"), others);
    for (std::size_t at = document.find("<model id="); at != std::string::npos;
         at = document.find("<model id=", at + 1)) {
        const std::size_t end = document.find('>', at) + 1;
        std::string clones;
        for (int c = 0; c < shape.clones; ++c) {
            clones +=
                "<clonemodel id=\"Clone " + std::to_string(at) + "_" + std::to_string(c) + "\"/>";
        }
        document.insert(end, clones);
    }
    for (std::size_t at = document.find('<'); at != std::string::npos;
         at = document.find('<', at + 1)) {
        if (document[at + 1] != '/' && document[at + 1] != '?') ++styled.elements;
    }
    styled.package.AddText(u"patched.psd", document).AddCheckFor(u"patched.psd");

    int next = 0;
    for (int p = 0; p < shape.patches; ++p) {
        std::string patch = "<pluginpsd version=\"1.0\">\n";
        std::vector<std::string> addedHere;
        for (int m = 0; m < shape.merges; ++m) {
            const std::string entry = PatchedEntryName(p, m);
            std::string path;
            if (shape.addEvery > 0 && m % shape.addEvery == shape.addEvery - 1) {
                const std::string item = "added_" + entry;
                path = StyledDestination(DestinationStyle::ModelAndName, item);
                patch += "<merge txpath=\"" + path + "\"><item name=\"" + item +
                         "\" category=\"feature\" type=\"pickone\" default=\"on\"><pickone "
                         "name=\"on\"/><pickone name=\"off\"/></item></merge>\n";
                addedHere.push_back(item);
                styled.added.push_back(item);
            } else {
                const DestinationStyle style =
                    shape.styles[static_cast<std::size_t>(next++) % shape.styles.size()];
                // Every third merge after an append goes into the item appended last.
                std::string item = PatchedItemName((p * shape.merges + m) * 7 % shape.items);
                if (!addedHere.empty() && m % 3 == 0 && style != DestinationStyle::ChildAttribute)
                    item = addedHere.back();
                path = StyledDestination(style, item);
                patch += "<merge txpath=\"" + path + "\"><item name=\"" + item +
                         "\"><pickone name=\"" + entry + "\"/></item></merge>\n";
                styled.merges.push_back({item, entry});
            }
            styled.pathBytes += path.size();
        }
        styled.package.AddText(PatchMember(p), patch + "</pluginpsd>\n");
    }
    return styled;
}

}  // namespace capsdb::test
