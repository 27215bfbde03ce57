/*
 * Generates the XML text of test PSD packages around a large model, "Patched 1200", of numbered
 * pick-one items, preceded by two small models that hold its first two items. PatchedModelPackage
 * adds an inner data document and, depending on the shape, plug-in patches that merge entries into
 * items, an inner patch that adds inner items, and replace rules. StyledModelPackage reaches the
 * same kinds of destination through many XPath styles and returns what it added, merged and
 * replaced, so a test can check the built model. ManyModelsPackage, AddWalkingPlugin and
 * NameListModelPackage build further variations from the same documents.
 */
#include "tests/support/patched_model_package.h"

#include <algorithm>

namespace capsdb::test {

namespace {

// Each item of the model and of the inner document gets the entries e0 to e7.
constexpr int kEntries = 8;

// Built by appending: GCC 12 warns falsely (-Wrestrict) about a literal
// added in front of a temporary string.
std::string Numbered(const char* prefix, int index) {
    std::string name(prefix);
    name += std::to_string(index);
    return name;
}

// One large-model item. For index 5: priority 105, data offset 5, constraints with fix value e0
// and the conditions item 6 == e1 and item 7 == e2, and entry e2 with data value 2*3+5%7 = 11. The
// condition items wrap at 1200, whatever the model's item count.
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

// The small models repeat the names of items 0 and 1, so a path that does not restrict the model
// also finds these copies.
std::string SmallModel(const char* id) {
    return std::string("<model id=\"") + id + "\">" + Item(0) + Item(1) + "</model>\n";
}

// The two small models come first, so the large model is the third model element of the document.
std::string ModelDocument(const PatchedPackageShape& shape) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<psd version=\"1.2\">\n";
    xml += SmallModel("Patched 10");
    xml += SmallModel("Patched 20");
    xml += "<model id=\"Patched 1200\">\n";
    for (int i = 0; i < shape.items; ++i) xml += Item(i);
    return xml + "</model>\n</psd>\n";
}

// Inner items carry priority 5 and their own data field (id 2, one char), and entry e's data value
// is e.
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

// Three ways to name the same large-model item; AnyModel and Descendant also match items of that
// name in the small models.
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

// A pick-one item whose entries are the space-separated names in `entries`, with the first name as
// its default.
std::string PickOneItem(const std::string& name, const std::string& entries) {
    return "<item name=\"" + name + "\" category=\"feature\" type=\"pickone\" default=\"" +
           entries.substr(0, entries.find(' ')) + "\">" + [&] {
               std::string xml;
               std::size_t start = 0;
               // For "on off": the first pass takes "on" and moves start to 3. The second finds no
               // space, takes "off" up to the end and moves start to 7, past the size of 6, which
               // ends the loop. An empty `entries` gives one entry with an empty name, since start
               // 0 <= size 0.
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
        // Each merge adds one entry, plugin<patch>_<merge>, to an existing item chosen by
        // MergedItemIndex.
        const std::string item = PatchedItemName(MergedItemIndex(shape, patch, m));
        xml += "<merge txpath=\"" + Destination(shape.destination, item) + "\"><item name=\"" +
               item + "\"><pickone name=\"" + PatchedEntryName(patch, m) + "\"/></item></merge>\n";
    }
    // Only with the destination that names both the model and the item does each patch also add a
    // new item, plugin_item_<patch>, with the entries on and off.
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
    // Each ASCII digit widens unchanged to char16_t, so patch 12 gives plugin/p12/patch.psd.
    for (char digit : std::to_string(patch)) member += static_cast<char16_t>(digit);
    return member + u"/patch.psd";
}

std::string InnerPatch(const PatchedPackageShape& shape) {
    std::string xml = "<pluginpsd version=\"1.0\">\n";
    for (int m = 0; m < shape.innerMerges; ++m) {
        const std::string added = AddedInnerItemName(m);
        // Position 5 is just after "<item", so the inneritem attribute becomes the element's first
        // attribute.
        xml += "<merge txpath=\"/innerpsd/item[@name='" + added + "']\">" +
               PickOneItem(added, "i0 i1").insert(5, " inneritem=\"yes\"") + "</merge>\n";
    }
    return xml + "</pluginpsd>\n";
}

std::string ReplaceRules(const PatchedPackageShape& shape) {
    std::string xml = "<extcapspsd version=\"1.0\">\n";
    for (int r = 0; r < shape.replaceRules; ++r) {
        const std::string item = PatchedItemName(ReplacedItemIndex(shape, r));
        // The path does not restrict the model, so it selects the item of that name in every model
        // that holds it; the replacement is a pick-one with the entries r and s, r being the
        // default.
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

// Selects one item through one XPath style. `position` is read only by ModelPosition and
// RepeatedPosition, and `entry` only by the two inner entry styles. RuleAnyElement,
// RulePositionOne, RuleOr, RuleNotHidden and RuleStartsWith give the same paths as ModelStar,
// PositionOne, Or, Not and StartsWith.
std::string StyledDestination(DestinationStyle style, const std::string& item, int position,
                              const std::string& entry) {
    const std::string name = "@name='" + item + "'";
    // The Contains and StartsWith styles use the name as a string literal, so they also select
    // items whose names contain or start with it, such as item 12 matching item 120.
    const std::string literal = "'" + item + "'";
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
            // The inner absolute path yields the name attribute of the large model's item, so the
            // outer predicate compares each item's name against that node-set.
            return "/psd/model/item[@name=/psd/model[@id='Patched 1200']/item[" + name + "]/@name]";
        case DestinationStyle::ModelAndName:
            return "/psd/model[@id='Patched 1200']/item[" + name + "]";
        case DestinationStyle::UnderModels:
            return "/psd/model//item[" + name + "]";
        case DestinationStyle::AnyElement:
            return "//*[" + name + "]";
        case DestinationStyle::Contains:
            return "//item[contains(@name," + literal + ")]";
        case DestinationStyle::AndNotType:
            return "//item[" + name + " and not(@type='string')]";
        case DestinationStyle::EntryParent:
            return "//item[" + name + "]/pickone[@name='e0']/..";
        case DestinationStyle::ChildAxes:
            return "/child::psd/child::model/child::item[" + name + "]";
        case DestinationStyle::SelfStep:
            return "/psd/model/item[" + name + "]/self::item";
        case DestinationStyle::DescendantAxis:
            return "/psd/descendant::item[" + name + "]";
        case DestinationStyle::RootDescendant:
            return "/descendant::item[" + name + "]";
        case DestinationStyle::ParentStep:
            return "/psd/model/item[" + name + "]/pickone/..";
        case DestinationStyle::Or:
            return "/psd/model/item[" + name + " or @name='no_such_item']";
        case DestinationStyle::PositionOne:
            return "/psd/model/item[" + name + "][position()=1]";
        case DestinationStyle::Not:
            return "/psd/model/item[" + name + "][not(@hidden)]";
        case DestinationStyle::StartsWith:
            return "/psd/model/item[starts-with(@name," + literal + ")]";
        case DestinationStyle::CountEntries:
            return "/psd/model/item[" + name + " and count(pickone) > 0]";
        case DestinationStyle::StringName:
            return "/psd/model/item[string(@name)=" + literal + "]";
        case DestinationStyle::NormalizeSpace:
            return "/psd/model/item[normalize-space(@name)=" + literal + "]";
        case DestinationStyle::Translate: {
            std::string upper = item;
            // Only a to z are upper-cased, so printer_capability_item_5 becomes
            // PRINTER_CAPABILITY_ITEM_5, with digits and underscores unchanged.
            for (char& c : upper) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
            return "/psd/model/item[translate(@name,'abcdefghijklmnopqrstuvwxyz',"
                   "'ABCDEFGHIJKLMNOPQRSTUVWXYZ')='" + upper + "']";
        }
        case DestinationStyle::NestedPredicate:
            return "/psd/model/item[" + name + "][pickone[@name='e3']]";
        case DestinationStyle::ModelStar:
            return "/psd/model/*[" + name + "]";
        case DestinationStyle::ModelPosition:
            return "/psd/model[" + std::to_string(position) + "]/item[" + name + "]";
        case DestinationStyle::RepeatedLastButOne:
            // last()-1 picks the last-but-one of all items of that name, in document order.
            return "(//item[" + name + "])[last()-1]";
        case DestinationStyle::RepeatedPosition:
            return "(//item[" + name + "])[" + std::to_string(position) + "]";
        case DestinationStyle::RuleItem:
            return "/psd/model/item[" + name + "]";
        case DestinationStyle::RuleAnyElement:
            return "/psd/model/*[" + name + "]";
        case DestinationStyle::RulePositionOne:
            return "/psd/model/item[" + name + "][position()=1]";
        case DestinationStyle::RuleOr:
            return "/psd/model/item[" + name + " or @name='no_such_item']";
        case DestinationStyle::RuleNotHidden:
            return "/psd/model/item[" + name + "][not(@hidden)]";
        case DestinationStyle::RuleStartsWith:
            return "/psd/model/item[starts-with(@name," + literal + ")]";
        case DestinationStyle::InnerItem:
            return "/innerpsd/item[" + name + "]";
        case DestinationStyle::InnerAnyElement:
            return "/innerpsd/*[" + name + "]";
        case DestinationStyle::InnerDescendant:
            return "/innerpsd/descendant::item[" + name + "]";
        case DestinationStyle::InnerStartsWith:
            return "/innerpsd/item[starts-with(@name," + literal + ")]";
        case DestinationStyle::InnerEntryPlain:
            return "/innerpsd/item[" + name + "]/pickone[@name='" + entry + "']";
        case DestinationStyle::InnerEntry:
            return "//item[" + name + "]/pickone[@name='" + entry + "']";
    }
    return {};
}

namespace {

// Styles that select an item by something only the original items hold (an
// entry of theirs, or a name the other model elements repeat).
bool OriginalItemsOnly(DestinationStyle style) {
    switch (style) {
        // ChildAttribute and NestedPredicate need entry e3, and EntryParent needs entry e0, which
        // appended items (entries on and off) lack; the repeated styles need copies of the name in
        // other models.
        case DestinationStyle::ChildAttribute:
        case DestinationStyle::EntryParent:
        case DestinationStyle::NestedPredicate:
        case DestinationStyle::RepeatedLastButOne:
        case DestinationStyle::RepeatedPosition:
            return true;
        default:
            return false;
    }
}

bool Repeated(DestinationStyle style) {
    return style == DestinationStyle::RepeatedLastButOne ||
           style == DestinationStyle::RepeatedPosition;
}

// The lowest index of an item whose name no other model element holds and
// no other item's name contains: names are "<prefix><index>", so one name
// contains another only when its index starts with the other's digits,
// which takes ten times the index at least.
int FirstDistinctItem(int items) { return std::max(100, (items + 9) / 10); }

// Items 0 to 99, each with the single entry e3, so these names also occur outside the large model.
std::string OtherModel(const std::string& id) {
    std::string xml = "<model id=\"" + id + "\">";
    for (int i = 0; i < 100; ++i) {
        xml += "<item name=\"" + PatchedItemName(i) +
               "\" type=\"pickone\"><pickone name=\"e3\"/></item>";
    }
    return xml + "</model>\n";
}

}  // namespace

// Copies of the large model document as the members m0.psd, m1.psd and so on, each with its own
// model ids, all sharing one inner document.
PsdPackageBuilder ManyModelsPackage(int members, int items) {
    const PsdPackageBuilder one = PatchedModelPackage({items, 0, 0, PatchDestination::ModelAndName, 0, 0});
    const Bytes& bytes = *one.Find(u"patched.psd");
    const std::string document(bytes.begin(), bytes.end());
    const Bytes& inner = *one.Find(u"innerdata.psd");
    PsdPackageBuilder package;
    package.AddText(u"innerdata.psd", std::string(inner.begin(), inner.end()));
    for (int k = 0; k < members; ++k) {
        const std::string id = "M" + std::to_string(k);
        std::string member = document;
        // Replaces the 7 letters of "Patched" just after the quote, so member 3 turns "Patched
        // 1200" into "M3 1200"; searching on from at+1 moves past the match just rewritten.
        for (std::size_t at = member.find("\"Patched "); at != std::string::npos;
             at = member.find("\"Patched ", at + 1))
            member.replace(at + 1, 7, id);
        std::u16string name = u"m";
        for (char digit : std::to_string(k)) name += static_cast<char16_t>(digit);
        name += u".psd";
        package.AddText(name, member).AddCheckFor(name);
    }
    return package;
}

// Adds four patch members of 150 merges each, every merge reaching its item through the StringName
// style. Items start at 2, skipping the names the small models repeat, and `items` must be above
// 2, since the modulo divides by items - 2.
void AddWalkingPlugin(PsdPackageBuilder& package, int items) {
    for (int p = 0; p < 4; ++p) {
        std::string patch = "<pluginpsd version=\"1.0\">\n";
        for (int m = 0; m < 150; ++m) {
            // The 600 merges wrap over items 2 to items-1: with 1200 items, patch 1 merge 10
            // reaches item 2 + 160 = 162.
            const std::string item = PatchedItemName(2 + (p * 150 + m) % (items - 2));
            patch += "<merge txpath=\"" + StyledDestination(DestinationStyle::StringName, item) +
                     "\"><item name=\"" + item + "\"><pickone name=\"walked_" + std::to_string(p) + "_" +
                     std::to_string(m) + "\"/></item></merge>\n";
        }
        package.AddText(PatchMember(p), patch + "</pluginpsd>\n");
    }
}

// Builds the large-model package, then reshapes patched.psd with other models before and after the
// large one and clone models in each model. It adds patch, rule and inner merges whose
// destinations cycle through the shape's styles. The result records every item name, the element
// count, the added, merged, replaced and inner items, and the bytes of all paths.
StyledPackage StyledModelPackage(const StyledPackageShape& shape) {
    StyledPackage styled;
    const PatchedPackageShape base{shape.items, 0, 0, PatchDestination::ModelAndName, 0, 0};
    styled.package = PatchedModelPackage(base);
    const Bytes& bytes = *styled.package.Find(u"patched.psd");
    std::string document(bytes.begin(), bytes.end());
    std::string others;
    // Other models 3 to models-1 go before the large one, so it becomes model element max(models,
    // 3): with 5 models, Other 3 and Other 4 precede it and it is fifth.
    for (int m = 3; m < shape.models; ++m) others += OtherModel("Other " + std::to_string(m));
    document.insert(document.find("<model id=\"Patched 1200\">"), others);
    std::string after;
    for (int m = 0; m < shape.modelsAfter; ++m) after += OtherModel("After " + std::to_string(m));
    document.insert(document.rfind("</psd>"), after);
    // Every model element gets `clones` clone models right after its opening tag. The ids use the
    // tag's byte offset, so they differ between models, and each next search starts past the tag
    // just handled.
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
    // Counts each opening or empty element tag (a '<' not followed by '/' or '?') and collects
    // every item name in document order, copies in other models included.
    for (std::size_t at = document.find('<'); at != std::string::npos;
         at = document.find('<', at + 1)) {
        if (document[at + 1] != '/' && document[at + 1] != '?') ++styled.elements;
        if (document.compare(at, 12, "<item name=\"") == 0) {
            const std::size_t from = at + 12;
            styled.itemNames.push_back(document.substr(from, document.find('"', from) - from));
        }
    }
    styled.package.AddText(u"patched.psd", document).AddCheckFor(u"patched.psd");

    const int firstDistinct = FirstDistinctItem(shape.items);
    // The large model's place among the model elements, and among the items
    // of a repeated name (2 to 99: one in each other model element).
    const int modelPosition = std::max(shape.models, 3);
    // With 5 models, Other 3 and Other 4 hold their copies first, so the large model's copy is the
    // third match, 5 - 2.
    const int repeatedPosition = std::max(shape.models, 3) - 2;
    int next = 0;
    for (int p = 0; p < shape.patches; ++p) {
        std::string patch = "<pluginpsd version=\"1.0\">\n";
        std::vector<std::string> addedHere;
        for (int m = 0; m < shape.merges; ++m) {
            const std::string entry = PatchedEntryName(p, m);
            const int k = p * shape.merges + m;
            std::string path;
            // With addEvery 4, merges 3, 7, 11 and so on append a new item to the large model
            // instead of merging into an existing one; appended names feed both the item list and
            // this patch's redirects.
            if (shape.addEvery > 0 && m % shape.addEvery == shape.addEvery - 1) {
                const std::string item = "added_" + entry + (shape.distinctNames ? "_x" : "");
                path = StyledDestination(DestinationStyle::ModelAndName, item);
                patch += "<merge txpath=\"" + path + "\"><item name=\"" + item +
                         "\" category=\"feature\" type=\"pickone\" default=\"on\"><pickone "
                         "name=\"on\"/><pickone name=\"off\"/></item></merge>\n";
                addedHere.push_back(item);
                styled.added.push_back(item);
                styled.itemNames.push_back(item);
            } else {
                // `next` counts only the non-appending merges, across all patches, so appended
                // items do not shift the style cycle.
                const DestinationStyle style =
                    shape.styles[static_cast<std::size_t>(next++) % shape.styles.size()];
                std::string item;
                // Repeated styles take items 2 to 99 (2 + k*5 % 98), which have copies in the
                // other models. With distinct names, the other styles take items from
                // FirstDistinctItem up; otherwise they take k*7 % items over the whole model.
                if (shape.distinctNames && Repeated(style)) {
                    item = PatchedItemName(2 + k * 5 % 98);
                } else if (shape.distinctNames) {
                    item = PatchedItemName(firstDistinct +
                                           k * 7 % (shape.items - firstDistinct));
                } else {
                    item = PatchedItemName(k * 7 % shape.items);
                }
                // Every third merge after an append goes into the item appended last.
                if (!addedHere.empty() && m % 3 == 0 && !OriginalItemsOnly(style))
                    item = addedHere.back();
                // Only ModelPosition and RepeatedPosition read the position; the other styles
                // ignore it.
                const int position = style == DestinationStyle::ModelPosition ? modelPosition
                                                                              : repeatedPosition;
                // In plain mode every merge uses the model-and-name path, yet the style is still
                // recorded and the cycle still advances.
                path = shape.plain ? StyledDestination(DestinationStyle::ModelAndName, item)
                                   : StyledDestination(style, item, position);
                patch += "<merge txpath=\"" + path + "\"><item name=\"" + item +
                         "\"><pickone name=\"" + entry + "\"/></item></merge>\n";
                styled.merges.push_back({item, entry, style});
            }
            styled.pathBytes += path.size();
        }
        styled.package.AddText(PatchMember(p), patch + "</pluginpsd>\n");
    }

    if (shape.replaceRules > 0) {
        // Distinct items, from the first distinct one where a rule's style
        // would also select the items whose names start with the name.
        bool prefix = false;
        for (DestinationStyle style : shape.ruleStyles)
            prefix = prefix || style == DestinationStyle::RuleStartsWith;
        // With 1200 items and a RuleStartsWith style, low is 120 and rule r takes item 120 + r*7 %
        // 1080.
        const int low = prefix ? (shape.items + 9) / 10 : 0;
        std::string rules = "<extcapspsd version=\"1.0\">\n";
        for (int r = 0; r < shape.replaceRules; ++r) {
            const std::string item = PatchedItemName(low + r * 7 % (shape.items - low));
            const DestinationStyle style =
                shape.plain ? DestinationStyle::RuleItem
                            : shape.ruleStyles[static_cast<std::size_t>(r) % shape.ruleStyles.size()];
            const std::string path = StyledDestination(style, item);
            styled.ruleBytes += path.size();
            styled.replaced.push_back(item);
            rules += "<replace txpath=\"" + path + "\">" + PickOneItem(item, "r s") +
                     "</replace>\n";
        }
        styled.package.AddText(u"extcapsdata.psd", rules + "</extcapspsd>\n");
    }

    if (shape.innerMerges > 0) {
        std::string patch = "<pluginpsd version=\"1.0\">\n";
        for (int m = 0; m < shape.innerMerges; ++m) {
            const DestinationStyle style =
                shape.innerStyles[static_cast<std::size_t>(m) % shape.innerStyles.size()];
            // Entry styles add a pickone named inner_e<m>, with data value m % 9, to an existing
            // inner item; the other styles add a new inner item inner_item_<m>_x with the entries
            // i0 and i1.
            const bool entry = style == DestinationStyle::InnerEntry ||
                               style == DestinationStyle::InnerEntryPlain;
            std::string path;
            if (entry) {
                // An entry of the inner data's own added to an existing inner item.
                const std::string item =
                    PatchedItemName(firstDistinct + m * 7 % (shape.items - firstDistinct));
                const std::string name = Numbered("inner_e", m);
                path = StyledDestination(shape.plain ? DestinationStyle::InnerEntryPlain : style,
                                         item, 0, name);
                patch += "<merge txpath=\"" + path + "\"><pickone name=\"" + name +
                         "\"><datavalue id=\"2\" value=\"" + std::to_string(m % 9) +
                         "\"/></pickone></merge>\n";
                styled.innerAdded.push_back({item, name, style});
            } else {
                const std::string added = AddedInnerItemName(m) + "_x";
                path = StyledDestination(shape.plain ? DestinationStyle::InnerItem : style, added);
                patch += "<merge txpath=\"" + path + "\">" +
                         PickOneItem(added, "i0 i1").insert(5, " inneritem=\"yes\"") +
                         "</merge>\n";
                // A whole added item is recorded with an empty entry name.
                styled.innerAdded.push_back({added, "", style});
            }
            styled.innerPathBytes += path.size();
        }
        styled.package.AddText(u"plugin/inner/plugininnerdata.psd", patch + "</pluginpsd>\n");
    }
    return styled;
}

namespace {

// One name term of the list. And gives not-equal terms, Mixed rotates equality, starts-with and
// contains by k % 3, Union gives a whole path for the item, and any other list gives an equality.
std::string ListTerm(NameList list, const std::string& name, int k) {
    switch (list) {
        case NameList::And: return "@name!='" + name + "'";
        case NameList::Mixed:
            if (k % 3 == 1) return "starts-with(@name,'" + name + "')";
            if (k % 3 == 2) return "contains(@name,'" + name + "')";
            return "@name='" + name + "'";
        case NameList::Union: return StyledDestination(DestinationStyle::ModelAndName, name);
        default: return "@name='" + name + "'";
    }
}

std::string NameMerge(const std::string& txpath, const std::string& item, const std::string& entry) {
    return "<merge txpath=\"" + txpath + "\"><item name=\"" + item + "\"><pickone name=\"" + entry +
           "\"/></item></merge>\n";
}

// The replacement is a pick-one with the single entry r, holding data value 1 in field id 1 at
// offset 0.
std::string RuleReplacing(const std::string& txpath, const std::string& item) {
    return "<replace txpath=\"" + txpath + "\"><item name=\"" + item +
           "\" type=\"pickone\" default=\"r\"><datainfo id=\"1\" offset=\"0\" type=\"short\" "
           "size=\"2\"/><pickone name=\"r\"><datavalue id=\"1\" value=\"1\"/></pickone></item></replace>\n";
}

}  // namespace

// Before and after are items items/10 and items/10+1, and the listed names start ten later, so
// neither is listed: with 1200 items, before is 120, after is 121 and the list starts at 130.
NameListPackage NameListModelPackage(NameList list, int terms, int items, bool plain) {
    NameListPackage made{PatchedModelPackage({items, 0, 0, PatchDestination::ModelAndName, 0, 0}),
                         {},
                         PatchedItemName(items / 10),
                         PatchedItemName(items / 10 + 1),
                         0};
    const int first = items / 10 + 10;
    // Rules always list 20 items; `terms` then sets how many alternatives each rule path holds.
    const int listed = list == NameList::Rules ? 20 : terms;
    for (int k = 0; k < listed; ++k) made.listed.push_back(PatchedItemName(first + k));
    const auto plainPath = [](const std::string& item) {
        return StyledDestination(DestinationStyle::ModelAndName, item);
    };
    if (list == NameList::Rules) {
        std::string rules = "<extcapspsd version=\"1.0\">\n";
        for (const std::string& name : made.listed) {
            std::string path = "/psd/model/item[@name='" + name + "'";
            // Unless plain, each rule path names its item plus terms-1 alternatives that no item
            // holds, so it selects the same item whatever its length; one more rule replaces
            // `after` through a plain path.
            for (int k = 1; k < terms && !plain; ++k)
                path += " or @name='no_such_" + name + "_" + std::to_string(k) + "'";
            rules += RuleReplacing(path + "]", name);
        }
        rules += RuleReplacing("/psd/model/item[@name='" + made.after + "']", made.after);
        made.package.AddText(u"extcapsdata.psd", rules + "</extcapspsd>\n");
        return made;
    }
    const std::string join = list == NameList::Union ? " | " : list == NameList::And ? " and " : " or ";
    std::string path;
    for (int k = 0; k < terms; ++k) path += (k > 0 ? join : "") + ListTerm(list, made.listed[k], k);
    // Predicate terms go inside one item step of the large model, while Union terms are already
    // whole paths.
    if (list != NameList::Union) path = "/psd/model[@id='Patched 1200']/item[" + path + "]";
    // pathUnits is the length of the long path; it stays 0 for Rules lists, which return earlier.
    made.pathUnits = path.size();
    // The long merge sits between plain merges into before and after, and plain mode leaves it
    // out.
    made.package.AddText(u"plugin/a100/patch.psd",
                         "<pluginpsd version=\"1.0\">\n" + NameMerge(plainPath(made.before), made.before, "before") +
                             (plain ? "" : NameMerge(path, "listed", "listed")) +
                             NameMerge(plainPath(made.after), made.after, "after") + "</pluginpsd>\n");
    return made;
}

}  // namespace capsdb::test
