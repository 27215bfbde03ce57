/*
 * Builds the synthetic PSD documents and packages the benchmarks share: the large model and its
 * inner data as text, a bigger installed package with a model list, real-size packages of renamed
 * copies of the large model, an inflation bomb and incompressible bytes. Each document is
 * assembled by appends in a fixed order, so every call yields the same bytes. Packages take their
 * model-list checksums from members already added, so members come before rows.
 */
#include "bench/large_psd.h"

#include <vector>

#include "capsdb/psd/model_list.h"
#include "capsdb/xml/xml_parser_input.h"

namespace capsdb::bench {
namespace {

// Conditions wrap item and entry indices by these counts, so every condition names a pick-one item
// and entry that exist.
constexpr int kPickOneItems = 250;
constexpr int kEntriesPerItem = 12;
constexpr int kRangeItems = 25;
constexpr int kStringItems = 25;

// Built by appending: GCC 12 warns falsely (-Wrestrict) about a literal
// added in front of a temporary string.
std::string Name(const char* prefix, int index) {
    std::string name(prefix);
    name += std::to_string(index);
    return name;
}

// A one-condition rule "item<i> == e<v>" with both indices wrapped; for example Condition(252, 13)
// gives "item2 == e1".
std::string Condition(int item, int value) {
    return std::string("<condition expression=\"") + Name("item", item % kPickOneItems) +
           " == " + Name("e", value % kEntriesPerItem) + "\"/>";
}

}  // namespace

// 250 pick-one items of 12 entries (every fourth entry with a rule) and 4
// rules each (1,000 + 750 rules), 25 range and 25 string items with 10 rules
// each (another 500); one or two conditions per rule.
std::string LargeModelDocument() {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<psd version=\"1.2\">\n<model id=\"Bench "
        "9000\">\n";
    for (int i = 0; i < kPickOneItems; ++i) {
        // Every tenth item (0, 10, ..., 240) is an option item, whose entries after the first
        // carry an option and an option attribute.
        const bool option = i % 10 == 0;
        xml += "<item name=\"" + Name("item", i) + "\" category=\"" +
               (option ? "option" : "feature") + "\" type=\"pickone\" default=\"e0\" priority=\"" +
               std::to_string(100 + i) + "\">\n";
        // Only even items carry data info, and only their entries get data values, so each data
        // value has a data info of id 1 beside it.
        if (i % 2 == 0) xml += "<datainfo id=\"1\" offset=\"0\" type=\"short\" size=\"2\"/>\n";
        // Four constraints per item; odd r (1 and 3) add a second condition on item i+7, so each
        // item's constraints hold six conditions.
        for (int r = 0; r < 4; ++r) {
            xml += "<constraint fixvalue=\"e0\">" + Condition(i + r + 1, r) +
                   (r % 2 ? Condition(i + 7, r + 1) : "") + "</constraint>\n";
        }
        for (int e = 0; e < kEntriesPerItem; ++e) {
            xml += std::string("<pickone name=\"") + Name("e", e) + "\">";
            if (i % 2 == 0) xml += "<datavalue id=\"1\" value=\"" + std::to_string(e * 3) + "\"/>";
            // Entries 1, 5 and 9 get a rule: three per item, 750 in all.
            if (e % 4 == 1) xml += "<constraint>" + Condition(i + e, e + 1) + "</constraint>";
            if (option && e > 0) {
                xml += "<option id=\"" + std::to_string(e) + "\"/><optionattribute name=\"" +
                       Name("feature", e % 3) + std::string("\" value=\"") + Name("v", i) + "\"/>";
            }
            xml += "</pickone>\n";
        }
        xml += "</item>\n";
    }
    // Range and string items carry ten constraints each, whose conditions still name pick-one
    // items, as Condition only yields those names.
    for (int i = 0; i < kRangeItems; ++i) {
        xml += "<item name=\"" + Name("range", i) +
               "\" category=\"feature\" type=\"range\" default=\"1\">";
        for (int r = 0; r < 10; ++r)
            xml += "<constraint fixvalue=\"1\">" + Condition(i * 3 + r, r) + "</constraint>";
        xml += "<range min=\"1\" max=\"999\" step=\"1\" magnification=\"1\"/></item>\n";
    }
    for (int i = 0; i < kStringItems; ++i) {
        xml += "<item name=\"" + Name("text", i) +
               "\" category=\"feature\" type=\"string\" default=\"\">";
        for (int r = 0; r < 10; ++r)
            xml += "<constraint hidden=\"yes\">" + Condition(i * 5 + r, r) + "</constraint>";
        xml += "<string min=\"0\" max=\"64\" chartype=\"nocheck\"/></item>\n";
    }
    // A closing attribute item with no type and no entries.
    xml +=
        "<item name=\"modelfamily\" category=\"attribute\" default=\"bench\"/>\n</model>\n</psd>\n";
    return xml;
}

// Completes every third pick-one item without data info, and adds 10 items.
std::string LargeInnerDocument() {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<innerpsd version=\"1.0\">\n";
    // Items 1, 4, 7, ..., 247 (83 items) each get a data info of id 2 and a data value of that id
    // in all twelve entries, under the same names as in the model.
    for (int i = 1; i < kPickOneItems; i += 3) {
        xml += "<item name=\"" + Name("item", i) +
               "\" priority=\"5\"><datainfo id=\"2\" offset=\"0\" type=\"char\" size=\"1\"/>";
        for (int e = 0; e < kEntriesPerItem; ++e) {
            xml += std::string("<pickone name=\"") + Name("e", e) +
                   "\"><datavalue id=\"2\" value=\"" + std::to_string(e) + "\"/></pickone>";
        }
        xml += "</item>\n";
    }
    // Ten items marked as inner items, with entries "off" and "on", that the model document does
    // not have.
    for (int i = 0; i < 10; ++i) {
        xml += "<item name=\"" + Name("inner", i) +
               "\" inneritem=\"yes\" category=\"feature\" type=\"pickone\" "
               "default=\"off\"><pickone name=\"off\"/><pickone name=\"on\"/></item>\n";
    }
    xml += "</innerpsd>\n";
    return xml;
}

namespace {

// Fewer entries per item than the large model, over far more items.
constexpr int kBigEntriesPerItem = 8;

std::string BigModelDocument() {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<psd version=\"1.2\">\n";
    xml += "<model id=\"Bench 6000\">\n";
    // Priorities cycle through 100 to 599 and data info offsets through 0 to 63, so both repeat
    // across the 3,800 items.
    for (int i = 0; i < kBigModelItems; ++i) {
        xml += "<item name=\"" + Name("printer_capability_item_", i) +
               "\" category=\"feature\" type=\"pickone\" default=\"choice_value_entry_0\" "
               "priority=\"" +
               std::to_string(100 + i % 500) + "\">";
        xml += "<datainfo id=\"1\" offset=\"" + std::to_string(i % 64) +
               "\" type=\"short\" size=\"2\"/>";
        for (int r = 0; r < 2; ++r) {
            // Each rule names one of the next two items, wrapping at kBigModelItems so the last
            // items refer back to items 0 and 1.
            xml += "<constraint fixvalue=\"choice_value_entry_0\"><condition expression=\"" +
                   Name("printer_capability_item_", (i + r + 1) % kBigModelItems) + " == " +
                   Name("choice_value_entry_", r + 1) + "\"/></constraint>";
        }
        for (int e = 0; e < kBigEntriesPerItem; ++e) {
            xml += "<pickone name=\"" + Name("choice_value_entry_", e) +
                   "\"><datavalue id=\"1\" value=\"" + std::to_string(e * 3 + i % 7) +
                   "\"/></pickone>";
        }
        xml += "</item>\n";
    }
    xml += "</model>\n</psd>\n";
    return xml;
}

std::string BigInnerDocument() {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<innerpsd version=\"1.0\">\n";
    for (int i = 0; i < kBigModelItems; ++i) {
        // Skips every fifth item (4, 9, 14, ...), so the inner data completes 3,040 of the 3,800
        // items.
        if (i % 5 == 4) continue;
        xml += "<item name=\"" + Name("printer_capability_item_", i) +
               "\" priority=\"5\"><datainfo id=\"2\" offset=\"0\" type=\"char\" size=\"1\"/>";
        for (int e = 0; e < kBigEntriesPerItem; ++e) {
            xml += "<pickone name=\"" + Name("choice_value_entry_", e) +
                   "\"><datavalue id=\"2\" value=\"" + std::to_string(e) + "\"/></pickone>";
        }
        xml += "</item>\n";
    }
    xml += "</innerpsd>\n";
    return xml;
}

}  // namespace

test::PsdPackageBuilder BigPackage() {
    test::PsdPackageBuilder package;
    package.AddText(kBigModelMember, BigModelDocument())
        .AddCheckFor(kBigModelMember)
        .AddText(kInnerDataMember, BigInnerDocument())
        .AddText(u"plugin/a/patch.psd",
                 "<pluginpsd version=\"1.0\"><merge txpath=\"/psd/model[@id='Bench "
                 "6000']/item[@name='patched']\"><item name=\"patched\" category=\"feature\" "
                 "type=\"pickone\" default=\"on\"><pickone name=\"on\"/><pickone "
                 "name=\"off\"/></item></merge></pluginpsd>");
    // Built after the members are added, since each checksum is taken from the stored member that
    // Find returns; the inner data gets a row of its own with its member name as id.
    const std::vector<ModelListEntry> rows = {
        {kBigModelId, kBigModelMember, u"", u"1.0", ByteChecksum(*package.Find(kBigModelMember))},
        {kInnerDataMember, kInnerDataMember, u"", u"1.0",
         ByteChecksum(*package.Find(kInnerDataMember))},
    };
    return test::WithModelList(package, rows);
}

test::PsdPackageBuilder LargePackage() {
    test::PsdPackageBuilder package;
    package.AddText(kLargeModelMember, LargeModelDocument())
        .AddCheckFor(kLargeModelMember)
        .AddText(kInnerDataMember, LargeInnerDocument());
    return package;
}

std::u16string RealSizeModelId(int index) {
    std::u16string id = u"Real ";
    for (char digit : std::to_string(index)) id += static_cast<char16_t>(digit);
    return id;
}

std::u16string RealSizeModelMember(int index) {
    std::u16string member = u"real";
    for (char digit : std::to_string(index)) member += static_cast<char16_t>(digit);
    return member + u".psd";
}

// The id is found once in the original; each copy has it at the same offset, so it is replaced
// there. For m = 3, "Bench 9000" becomes "Real 3", matching RealSizeModelId(3).
test::PsdPackageBuilder RealSizePackage(int models, bool listed) {
    const std::string document = LargeModelDocument();
    const std::string id = "Bench 9000";
    const std::size_t at = document.find(id);
    test::PsdPackageBuilder package;
    std::vector<ModelListEntry> rows;
    for (int m = 0; m < models; ++m) {
        std::string copy = document;
        copy.replace(at, id.size(), "Real " + std::to_string(m));
        const std::u16string member = RealSizeModelMember(m);
        package.AddText(member, copy).AddCheckFor(member);
        rows.push_back({RealSizeModelId(m), member, u"", u"1.0", ByteChecksum(*package.Find(member))});
    }
    package.AddText(kInnerDataMember, LargeInnerDocument());
    // Unlisted, the rows built above are dropped; listed, the inner data's row goes last, and with
    // zero models the list holds only that row.
    if (!listed) return package;
    rows.push_back({kInnerDataMember, kInnerDataMember, u"", u"1.0",
                    ByteChecksum(*package.Find(kInnerDataMember))});
    return test::WithModelList(package, rows);
}

std::string InflationBomb() {
    const std::string head = "<psd version='1.0'><model id='m'>";
    const std::string tail = "</model></psd>";
    const std::string unit = "<x/>";
    std::string text = head;
    while (text.size() + unit.size() + tail.size() <= kMaxXmlInputBytes) text += unit;
    return text + tail;
}

test::Bytes RandomBytes(std::size_t size) {
    test::Bytes bytes(size);
    // A fixed seed gives every call the same sequence; only the top byte of each 32-bit linear
    // congruential step is kept, as the low bits of such a generator repeat with short periods.
    std::uint32_t seed = 67;
    for (std::uint8_t& byte : bytes) {
        seed = seed * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(seed >> 24);
    }
    return bytes;
}

}  // namespace capsdb::bench
