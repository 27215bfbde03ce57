/*
 * Tests the customization file reader. OpenCustomizationFile turns a byte buffer into a document
 * only when it is well formed, has a root, declares no entity and stays within byte, element and
 * attribute ceilings. Select calls run XPath queries under /qmt, with values quoted by
 * BuildXPathPredicate. Seek calls move a cursor that Document and GetAttribute read, so
 * SeekFeatureLockSection must come before SeekFirstItem and SeekFirstPickOne. The ceiling tests
 * also pass the same bytes to ModelCustomizer::AddCustomerId to show that it refuses them too.
 */
#include "capsdb/custom/customization_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capsdb/common/text_conversions.h"
#include "capsdb/custom/model_customizer.h"
#include "tests/support/customization_model.h"

namespace capsdb {
namespace {

// The bytes of the text as they are, with no terminator added.
std::vector<std::uint8_t> Text(std::string_view text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

// "name" or "name#attribute" for each element.
std::string Describe(const std::vector<CustomizationElement>& elements,
                     std::u16string_view attribute) {
    std::string joined;
    for (const CustomizationElement& element : elements) {
        if (!joined.empty()) joined += ' ';
        // An element lacking the attribute shows only its name, for example "devicesettings".
        joined += WideToUtf8(element.GetName());
        const XmlAttributeValue value = element.GetAttribute(attribute);
        if (value.HasValue()) joined += "#" + WideToUtf8(value.GetValue());
    }
    return joined;
}

// The quoting follows the value: without "'" it is single-quoted; with "'" only it is
// double-quoted. With both, it is split at each "'" into concat parts, so a'b"c becomes 'a', "'",
// 'b"c'. An empty value gives ''.
TEST(BuildXPathPredicate, KeepsTheValueOneStringLiteral) {
    struct Case {
        std::u16string value;
        std::u16string predicate;
    } cases[] = {
        {u"yes", u"[@independent='yes']"},
        {u"", u"[@independent='']"},
        {u"it's", u"[@independent=\"it's\"]"},
        {u"a'b\"c", u"[@independent=concat('a', \"'\", 'b\"c')]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.value));
        EXPECT_EQ(BuildXPathPredicate(u"independent", c.value, u"="), c.predicate);
    }
    // The path is the parts joined by '/' under /qmt.
    EXPECT_EQ(CustomizationPath({u"featurelock", u"item"}), u"/qmt/featurelock/item");
}

TEST(OpenCustomizationFile, LoadsOnlyWellFormedDocumentsWithARoot) {
    EXPECT_NE(OpenCustomizationFile(test::CustomizationFixture("full.xml")), nullptr);
    // A UTF-8 byte-order mark before the root is accepted.
    EXPECT_NE(OpenCustomizationFile(Text("\xEF\xBB\xBF<qmt/>")), nullptr);
    EXPECT_EQ(OpenCustomizationFile(test::CustomizationFixture("malformed.xml")), nullptr);
    EXPECT_EQ(OpenCustomizationFile(Text("")), nullptr);
    // A declaration alone has no root element, so it is refused.
    EXPECT_EQ(OpenCustomizationFile(Text("<?xml version='1.0'?>")), nullptr);
    EXPECT_EQ(OpenCustomizationFile(Text("<qmt><customer></qmt>")), nullptr);
}

TEST(CustomizationFileSelections, SelectEachSectionOfTheDocumentInOrder) {
    const auto file = OpenCustomizationFile(test::CustomizationFixture("full.xml"));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(Describe(file->SelectCustomer(), u"id"), "customer#C-20481");
    EXPECT_EQ(Describe(file->SelectDeviceSettings(), u"independent"),
              "devicesettings#yes devicesettings#no");
    // With "yes", an empty model name is passed.
    EXPECT_EQ(Describe(file->SelectDeviceSettingsItems(u"yes", u""), u"name"),
              "item#papersize item#colorbw");
    EXPECT_EQ(Describe(file->SelectDeviceSettingsItems(u"no", u"Office Color 4500"), u"name"),
              "item#duplex item#resolution");
    // The model name must match exactly, letter case included.
    EXPECT_EQ(Describe(file->SelectDeviceSettingsItems(u"no", u"office color 4500"), u"name"), "");
    EXPECT_EQ(Describe(file->SelectUpdateWithBidi(), u"timing"), "updatewithbidi#devprop");
    EXPECT_EQ(Describe(file->SelectPopupBeforePrint(), u"type"),
              "popupbeforeprint#jobtype popupbeforeprint#usercode");
    EXPECT_EQ(Describe(file->SelectPopupItems(u"jobtype"), u"name"), "item#password item#userid");
    // The whole value stays one string literal, so the added or-clause selects no type.
    EXPECT_EQ(Describe(file->SelectPopupItems(u"jobtype' or '1'='1"), u"name"), "");

    // A document with another root selects nothing at all.
    const auto other = OpenCustomizationFile(test::CustomizationFixture("other_root.xml"));
    ASSERT_NE(other, nullptr);
    EXPECT_TRUE(other->SelectCustomer().empty());
    EXPECT_TRUE(other->Select(CustomizationPath({u"featurelock", u"item"})).empty());
}

TEST(CustomizationFileCursor, WalksFromTheRootToTheLockedItemsAndTheirValues) {
    const auto file = OpenCustomizationFile(test::CustomizationFixture("full.xml"));
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(file->SeekFeatureLockSection());
    EXPECT_EQ(file->Document().GetName(), u"featurelock");
    ASSERT_TRUE(file->SeekFirstItem());
    EXPECT_EQ(file->GetAttribute(u"name").GetValue(), u"duplex");
    ASSERT_TRUE(file->SeekFirstPickOne());
    EXPECT_EQ(file->GetAttribute(u"name").GetValue(), u"longedgeleftortop");
    // GetAttribute reports an absent attribute through HasValue, not through an empty value.
    EXPECT_FALSE(file->GetAttribute(u"fixvalue").HasValue());
    // From a pickone element the next one is found among its siblings.
    ASSERT_TRUE(file->SeekFirstPickOne());
    EXPECT_EQ(file->GetAttribute(u"name").GetValue(), u"shortedgetoporleft");
    // After the last pickone sibling the seek reports false.
    EXPECT_FALSE(file->SeekFirstPickOne());
}

TEST(CustomizationFileCursor, TheRootIsEnteredOnlyWithVersionOneDotZero) {
    struct Case {
        const char* text;
        bool found;
    } cases[] = {
        {"<qmt version='1.0'><customer/><featurelock/></qmt>", true},
        {"<modification version='1.0'><featurelock/></modification>", true},
        {"<qmt version='1.1'><featurelock/></qmt>", false},
        {"<qmt><featurelock/></qmt>", false},
        {"<qmt version='1.0'><customer/></qmt>", false},
        {"<qmt version='1.0'/>", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto file = OpenCustomizationFile(Text(c.text));
        ASSERT_NE(file, nullptr);
        // Only a version of exactly '1.0' lets the cursor enter the root, whether the root is qmt
        // or modification. A missing featurelock also gives false.
        EXPECT_EQ(file->SeekFeatureLockSection(), c.found);
        if (c.found) {
            EXPECT_EQ(file->Document().GetName(), u"featurelock");
        }
    }
}

// The document declares an external entity that would add a featurelock
// item if it were loaded. A document declaring any entity is refused whole,
// so the entity is never read and nothing of the document is selected.
TEST(CustomizationFileSafety, ExternalEntitiesAreNotLoaded) {
    EXPECT_EQ(OpenCustomizationFile(test::CustomizationFixture("external_entity.xml")), nullptr);
}

// Documents with a customer id of exactly `size` bytes, `elements` start
// tags, or `attributes` attributes on the customer element.
std::string SizedDocument(std::size_t size) {
    // The fixed parts are 31 bytes, and spaces pad the rest: a size of 40 adds 9 spaces.
    std::string text = "<qmt><customer id='C-1'/>";
    const std::string end = "</qmt>";
    text.append(size - text.size() - end.size(), ' ');
    return text + end;
}
std::string DocumentWithElements(std::size_t elements) {
    std::string text = "<qmt><customer id='C-1'/>";
    // qmt and customer are the first two start tags, so a count of 5 adds three <a/>.
    for (std::size_t i = 2; i < elements; ++i) text += "<a/>";
    return text + "</qmt>";
}
// The same in UTF-16 (little-endian, with a byte-order mark), each element
// with an end tag.
std::string Utf16DocumentWithElements(std::size_t elements) {
    std::string text = "<qmt><customer id='C-1'></customer>";
    for (std::size_t i = 2; i < elements; ++i) text += "<a></a>";
    text += "</qmt>";
    // Each ASCII byte followed by a zero byte is UTF-16 little-endian, and FF FE is its byte-order
    // mark.
    std::string utf16 = "\xFF\xFE";
    for (char c : text) {
        utf16 += c;
        utf16 += '\0';
    }
    return utf16;
}
std::string DocumentWithAttributes(std::size_t attributes) {
    std::string text = "<qmt><customer id='C-1'";
    // id is the first attribute, so a count of 3 adds a1 and a2.
    for (std::size_t i = 1; i < attributes; ++i) text += " a" + std::to_string(i) + "=''";
    return text + "/></qmt>";
}

// A value over a ceiling is refused before it is parsed, and every step
// answers for it as for a document that does not load.
TEST(CustomizationFileCeilings, ValuesOverACeilingAreRefusedAsDamaged) {
    struct Case {
        const char* what;
        std::string text;
        bool loads;
    } cases[] = {
        {"bytes at the ceiling", SizedDocument(kMaxCustomizationBytes), true},
        {"one byte more", SizedDocument(kMaxCustomizationBytes + 1), false},
        {"elements at the ceiling", DocumentWithElements(kMaxCustomizationElements), true},
        {"one element more", DocumentWithElements(kMaxCustomizationElements + 1), false},
        {"UTF-16 elements at the ceiling", Utf16DocumentWithElements(kMaxCustomizationElements),
         true},
        {"UTF-16, one element more", Utf16DocumentWithElements(kMaxCustomizationElements + 1),
         false},
        {"attributes at the ceiling", DocumentWithAttributes(kMaxCustomizationAttributes), true},
        {"one attribute more", DocumentWithAttributes(kMaxCustomizationAttributes + 1), false},
        // End tags, comments and declarations are not elements.
        {"end tags and comments",
         "<?xml version='1.0'?><!-- x --><qmt><customer id='C-1'></customer>" +
             DocumentWithElements(kMaxCustomizationElements - 1).substr(5),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto bytes = Text(c.text);
        EXPECT_EQ(OpenCustomizationFile(bytes) != nullptr, c.loads);
        auto model = test::MakeCustomizationModel();
        ModelCustomizer customizer;
        // The same bytes go to AddCustomerId, which fails on any document that does not load. On a
        // refusal customerid stays "<missing>", and on success it holds "C-1".
        EXPECT_EQ(customizer.AddCustomerId(model.get(), bytes), c.loads);
        EXPECT_EQ(test::ValueOf(*model, u"customerid"), c.loads ? u"C-1" : u"<missing>");
    }
}

}  // namespace
}  // namespace capsdb
