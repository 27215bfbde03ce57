// The core functions of the path evaluator: their answers beside libxml2's,
// and the work each is charged on the operands that make it dearest, which
// must grow linearly with the operands and never fall below what the
// function has to read.
#include "capsdb/xml/xml_path_functions.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xpath.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "capsdb/common/text_conversions.h"
#include "capsdb/xml/xml_path_evaluator.h"
#include "tests/support/xml_trees.h"

namespace capsdb {
namespace {

using test::Tree;
using Kind = XPathWork::Kind;
using Status = XmlPathEvaluator::Answer::Status;

constexpr std::size_t kLargeCap = std::size_t{1} << 50;

void Quiet(void*, const char*, ...) {}

// libxml2's string value of `xpath` over `tree`, the root element its
// context node.
std::string Libxml2String(xmlDoc* tree, const std::string& xpath) {
    xmlSetGenericErrorFunc(nullptr, Quiet);
    xmlXPathContext* context = xmlXPathNewContext(tree);
    context->node = xmlDocGetRootElement(tree);
    xmlXPathObject* result = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(xpath.c_str()), context);
    std::string out = "<failed>";
    if (result != nullptr) {
        xmlChar* s = xmlXPathCastToString(result);
        out = reinterpret_cast<const char*>(s);
        xmlFree(s);
    }
    xmlXPathFreeObject(result);
    xmlXPathFreeContext(context);
    return out;
}

XmlPathEvaluator::Answer Select(XmlPathEvaluator& evaluator, const std::string& xpath) {
    return evaluator.Select(XmlPath::Read(Utf8ToWide(xpath)), kLargeCap);
}

// ---- Pieces checked alone ----------------------------------------------------------

TEST(XmlPathFunctions, SearchFindsWhatFindFindsInLinearWork) {
    std::mt19937 random(7);
    for (int round = 0; round < 3000; ++round) {
        // Texts over a small alphabet, so that borders and near-matches abound.
        const int letters = 1 + round % 3;
        std::string hay(random() % 40, 'a');
        std::string needle(random() % 8, 'a');
        for (char& ch : hay) ch = static_cast<char>('a' + random() % letters);
        for (char& ch : needle) ch = static_cast<char>('a' + random() % letters);
        XPathWork work(kLargeCap);
        SCOPED_TRACE(hay + " / " + needle);
        EXPECT_EQ(XPathFindText(hay, needle, work), hay.find(needle));
        EXPECT_LE(work.Taken(Kind::TextSearch), hay.size() + needle.size() + 1);
    }
    // The dearest operands of a quadratic search: a long needle that
    // matches up to its last byte at every place.
    const std::size_t n = 600'000;
    const std::string hay(2 * n, 'a');
    const std::string needle = std::string(n, 'a') + "b";
    XPathWork work(kLargeCap);
    EXPECT_EQ(XPathFindText(hay, needle, work), std::string::npos);
    EXPECT_GE(work.Taken(Kind::TextSearch), hay.size() + needle.size());
    EXPECT_LE(work.Taken(Kind::TextSearch), hay.size() + needle.size() + 1);
    XPathWork found(kLargeCap);
    EXPECT_EQ(XPathFindText(hay + "b", needle, found), n);
    EXPECT_LE(found.Taken(Kind::TextSearch), hay.size() + 1 + needle.size());
}

TEST(XmlPathFunctions, NumbersAreFormattedAndReadAsLibxml2DoesIt) {
    // libxml2's NaN and infinities are set by its XPath initialisation.
    xmlXPathInit();
    const double numbers[] = {0.0,     -0.0,        1.0,          -1.0,        0.5,        1.0 / 7,       -1.0 / 3,
                              100.0,   1e9,         1e10,         123456789.5, 1e-5,       1e-6,          0.1 + 0.2,
                              1e300,   -2.5e-300,   2147483647.0, -2147483648.0, 2147483648.0, 4.2e15,     NAN,
                              INFINITY, -INFINITY, 1234.5678,    5e-324,      1.7976931348623157e308};
    for (double d : numbers) {
        xmlChar* expected = xmlXPathCastNumberToString(d);
        EXPECT_EQ(XPathFormatNumber(d), reinterpret_cast<const char*>(expected)) << d;
        xmlFree(expected);
    }
    const char* const texts[] = {"",     " ",     "1",    " -1.5 ", "-",    ".",   "1.",  ".5",   "1e2",  "1E-2",
                                 "1e",   "+1",    "1 2",  "0x10",   "\t7\n", "00012.500", "-.5", "1.2.3", "1e+3",
                                 "123456789012345678901234567890", "0.000000000000000000000000000001"};
    for (const char* t : texts) {
        const double expected = xmlXPathCastStringToNumber(reinterpret_cast<const xmlChar*>(t));
        std::size_t read = 0;
        const double terminated = XPathTextToNumber(t, std::nullopt, read);
        const double sized = XPathTextToNumber(t, std::strlen(t), read);
        EXPECT_LE(read, std::strlen(t) + 1) << t;
        if (std::isnan(expected)) {
            EXPECT_TRUE(std::isnan(terminated)) << t;
            EXPECT_TRUE(std::isnan(sized)) << t;
        } else {
            EXPECT_EQ(terminated, expected) << t;
            EXPECT_EQ(sized, expected) << t;
        }
    }
    // A text that is no number is read no further than its first byte.
    const std::string letters(100000, 'x');
    std::size_t read = 0;
    EXPECT_TRUE(std::isnan(XPathTextToNumber(letters.c_str(), std::nullopt, read)));
    EXPECT_EQ(read, 1u);
}

// ---- Answers beside libxml2's ---------------------------------------------------------

TEST(XmlPathFunctions, StringFunctionsAnswerAsLibxml2) {
    Tree tree = test::ParseTree(
        "<r xmlns:p='urn:p'><a n=' x  y '>one<b>two</b>three</a><p:e p:at='v'>\xc3\xa9t\xc3\xa9</p:e>"
        "<c>aab</c><c>abaab</c><from>abcab\xc3\xa9</from></r>");
    ASSERT_TRUE(tree);
    XmlPathEvaluator evaluator(tree.get());
    // Each expression's string as libxml2 gives it (in the context of /r) is
    // what ours compares equal to.
    const char* const expressions[] = {
        "string(/r/a)", "concat(/r/a, '-', /r/c, 1 div 3)", "substring-before(/r/a, 'thr')",
        "substring-after(/r/a, 'e')", "substring-after(/r/a, 'none')", "substring-before(/r/c[2], 'aab')",
        "substring-after(//c[2], 'ab')", "substring(/r/a, 3, 4)", "substring(/r/*[2], 2)", "substring(/r/a, 2.5)",
        "normalize-space(/r/a/@n)", "normalize-space(' \ta \n b ')", "translate(/r/a, 'onet', 'ONE')",
        "translate(/r/*[2], '\xc3\xa9t', 'E\xc3\xa8')", "translate('abcabc', /r/from, 'xy\xc3\xbc')",
        "translate(/r/from, 'aa\xc3\xa9', 'AB')", "translate(/r/*[2], 't', 'T')", "translate(a, 'onet', c[2])", "translate(from, from, c[2])",
        "translate(*[2], from, 'xyz\xc3\xbc\xc3\xbd\xc3\xbe')", "translate(from, 'b\xc3\xa9\x62', 12)", "name(/r/*[2])", "local-name(/r/*[2])",
        "namespace-uri(/r/*[2])", "name(/r/*[2]/@*)", "name(/r/a/text())", "string(/r/*[2]/@*)",
        "string(1 div 7)", "string(-1e-7)", "string(true())", "string(/r/a/@n = ' x  y ')",
        "concat(contains(/r/a, 'etw'), starts-with(/r/a, 'onet'), starts-with(/r/a/b, 'twoo'))",
        "concat(string-length(/r/*[2]), string-length(/r/a), string-length(''))",
        "concat(number(/r/c), sum(/r/c), count(//c), floor(-1.5), ceiling(-1.5), round(-1.5))",
        "concat(/r/c[1] = /r/c, /r/c = 'abaab', /r/c != 'aab', 'aab' = /r/c[1], /r/a/b = 'two')",
        "concat(boolean(/r/x), not(/r/c), true(), false(), lang('en'))",
    };
    for (const char* e : expressions) {
        SCOPED_TRACE(e);
        const std::string expected = Libxml2String(tree.get(), e);
        ASSERT_EQ(expected.find('\''), std::string::npos);
        const XmlPathEvaluator::Answer same = Select(evaluator, std::string("/r[") + e + " = '" + expected + "']");
        ASSERT_EQ(same.status, Status::Selected);
        EXPECT_EQ(same.elements.size(), 1u) << expected;
        const XmlPathEvaluator::Answer other =
            Select(evaluator, std::string("/r[") + e + " = '" + expected + "x']");
        EXPECT_TRUE(other.elements.empty());
    }
}

// Text already normal but for a tab, carriage return or line feed between
// its words (or beside a space) is not its own normal form: each such run
// becomes one space, and the normal form is made (its bytes copied), where
// text that is normal is referred to in place.
TEST(XmlPathFunctions, NormalizeSpaceTurnsTabsAndLineBreaksIntoSpaces) {
    // (As the document spells them: a carriage return is kept by a
    // character reference alone.)
    const char* const texts[] = {"a&#9;b",         "a&#13;b",   "a&#10;b",    "one two&#9;three", "one&#10;two three",
                                 "a &#9;b",        "a&#13; b",  " a&#13;b ",  "&#9;a&#10;b&#13;"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        Tree tree = test::ParseTree(std::string("<r><t>") + text + "</t></r>");
        ASSERT_TRUE(tree);
        const std::string content = Libxml2String(tree.get(), "string(/r/t)");
        ASSERT_NE(content.find_first_of("\t\r\n"), std::string::npos);
        const std::string expected = Libxml2String(tree.get(), "normalize-space(/r/t)");
        ASSERT_EQ(expected.find_first_of("\t\r\n"), std::string::npos);
        XmlPathEvaluator evaluator(tree.get());
        const XmlPathEvaluator::Answer same = Select(evaluator, "/r[normalize-space(t) = '" + expected + "']");
        ASSERT_EQ(same.status, Status::Selected);
        EXPECT_EQ(same.elements.size(), 1u);
        // Every byte read is normalised, and the answer is made.
        EXPECT_EQ(same.Taken(Kind::TextNormalize), content.size());
        EXPECT_EQ(same.Taken(Kind::TextCopy), expected.size());
    }
    // Text that is normal between its outer blanks is answered in place.
    Tree tree = test::ParseTree("<r><t> a b </t></r>");
    ASSERT_TRUE(tree);
    XmlPathEvaluator evaluator(tree.get());
    const XmlPathEvaluator::Answer normal = Select(evaluator, "/r[normalize-space(t) = 'a b']");
    EXPECT_EQ(normal.elements.size(), 1u);
    EXPECT_EQ(normal.Taken(Kind::TextCopy), 0u);
}

// ---- The work of each function on its dearest operands --------------------------------

// A hostile row: a document made at a size, a path over it, the kind its
// function is charged, and the least and most of that kind it may take at
// that size.
struct HostileRow {
    const char* name;
    std::function<std::string(std::size_t)> document;
    std::function<std::string(std::size_t)> path;
    Kind kind;
    std::function<std::size_t(std::size_t)> least;
    std::function<std::size_t(std::size_t)> most;
    std::size_t selected;  // elements selected (at any size)
};

std::string Items(std::size_t count, const std::function<std::string(std::size_t)>& item) {
    std::string text = "<r>";
    for (std::size_t i = 0; i < count; ++i) text += item(i);
    return text + "</r>";
}

// Elements of many attributes each: 40,000-character names at the larger
// size stand for a document's names that are long.
std::string LongNames(std::size_t length) {
    std::string text = "<r>";
    for (int i = 0; i < 90; ++i) {
        const std::string name = std::string(length, 'n') + std::to_string(i);
        text += "<" + name + "/>";
    }
    return text + "</r>";
}

// `piece` `n` times.
std::string Repeat(const std::string& piece, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += piece;
    return out;
}

// `n` letters: the alphabet over and over.
std::string Letters(std::size_t n) {
    std::string letters;
    for (std::size_t i = 0; i < n; ++i) letters += static_cast<char>('a' + i % 26);
    return letters;
}

// 1,500 items named feat1000 to feat2499, each with `attributes` after its
// name.
std::string FeatureItems(const std::string& attributes = "") {
    return Items(1500, [&](std::size_t i) {
        return "<item name='feat" + std::to_string(1000 + i) + "'" + attributes + "/>";
    });
}

// //item[@name='feat1700' or @name='x1' or ...], of `terms` terms.
std::string OrList(std::size_t terms) {
    std::string path = "//item[@name='feat1700'";
    for (std::size_t i = 1; i < terms; ++i) path += " or @name='x" + std::to_string(i) + "'";
    return path + "]";
}

// The same items after an element "from" of `n` letters, for translate()'s
// second argument.
std::string FeatureItemsAndTable(std::size_t n) {
    return FeatureItems().insert(3, "<from>" + Letters(n) + "</from>");
}

constexpr char kTranslateByTable[] =
    "//item[translate(@name, /r/from, 'ABCDEFGHIJKLMNOPQRSTUVWXYZ') = 'FEAT1700']";

const HostileRow kRows[] = {
    {"contains() with a long needle that matches up to its last byte",
     [](std::size_t n) { return "<r><h>" + std::string(2 * n, 'a') + "</h><n>" + std::string(n, 'a') + "b</n></r>"; },
     [](std::size_t) { return std::string("//h[contains(., /r/n)]"); }, Kind::TextSearch,
     [](std::size_t n) { return 3 * n; }, [](std::size_t n) { return 3 * n + 64; }, 0},
    {"substring-before() likewise",
     [](std::size_t n) { return "<r><h>" + std::string(2 * n, 'a') + "</h><n>" + std::string(n, 'a') + "b</n></r>"; },
     [](std::size_t) { return std::string("//h[substring-before(., /r/n) = '']"); }, Kind::TextSearch,
     [](std::size_t n) { return 3 * n; }, [](std::size_t n) { return 3 * n + 64; }, 1},
    {"substring-after() found at the end",
     [](std::size_t n) {
         return "<r><h>" + std::string(2 * n, 'a') + "b</h><n>" + std::string(n, 'a') + "b</n></r>";
     },
     [](std::size_t) { return std::string("//h[substring-after(., /r/n) = '']"); }, Kind::TextSearch,
     [](std::size_t n) { return 3 * n; }, [](std::size_t n) { return 3 * n + 64; }, 1},
    {"translate() with a long second argument over many items",
     FeatureItemsAndTable,
     [](std::size_t) { return std::string(kTranslateByTable); },
     Kind::TextTranslate,
     // The table once (both arguments), then each item's 8 bytes.
     [](std::size_t n) { return n + 26 + 1500 * 8; }, [](std::size_t n) { return n + 26 + 1500 * 8; }, 1},
    {"translate() reads a kept table's argument no more",
     FeatureItemsAndTable,
     [](std::size_t) { return std::string(kTranslateByTable); },
     // The second argument read once; each item's name read and compared.
     Kind::Text, [](std::size_t n) { return n; }, [](std::size_t n) { return n + 1500 * 20; }, 1},
    {"translate() with a long literal second argument",
     [](std::size_t) { return FeatureItems(); },
     [](std::size_t n) {
         return "//item[translate(@name, '" + Letters(n) + "', 'ABCDEFGHIJKLMNOPQRSTUVWXYZ') = 'FEAT1700']";
     },
     Kind::TextTranslate, [](std::size_t n) { return n + 26 + 1500 * 8; },
     [](std::size_t n) { return n + 26 + 1500 * 8; }, 1},
    {"translate() with a long literal second argument and a third read at each item",
     [](std::size_t) { return FeatureItems(" up='ABCDEFGHIJKLMNOPQRSTUVWXYZ'"); },
     [](std::size_t n) { return "//item[translate(@name, '" + Letters(n) + "', @up) = 'FEAT1700']"; },
     // The second argument's table once; at each item the third's and the 8 bytes.
     Kind::TextTranslate, [](std::size_t n) { return n + 1500 * (26 + 8); },
     [](std::size_t n) { return n + 1500 * (26 + 8); }, 1},
    {"normalize-space() over long texts",
     [](std::size_t n) {
         return Items(100, [n](std::size_t) { return "<t>" + std::string(n / 100, ' ') + "x  y" + "</t>"; });
     },
     [](std::size_t) { return std::string("//t[normalize-space() = 'x y']"); }, Kind::TextNormalize,
     [](std::size_t n) { return 100 * (n / 100 + 4); }, [](std::size_t n) { return 100 * (n / 100 + 4); }, 100},
    {"substring() of long texts",
     [](std::size_t n) { return Items(100, [n](std::size_t) { return "<t>" + std::string(n / 100, 'a') + "</t>"; }); },
     [](std::size_t n) { return "//t[substring(., " + std::to_string(n / 200) + ") = 'b']"; }, Kind::TextCopy,
     // The second half of each text copied (a text of the tree is cut in
     // place: nothing is copied).
     [](std::size_t) { return std::size_t{0}; }, [](std::size_t) { return std::size_t{0}; }, 0},
    {"substring() from past the end of long texts of two-byte characters",
     [](std::size_t n) {
         return Items(100, [n](std::size_t) { return "<t>" + Repeat("\xc3\xa9", n / 100) + "</t>"; });
     },
     [](std::size_t) { return std::string("//t[substring(., 99999999) = 'b']"); }, Kind::TextSubstring,
     // Every character of each text walked over.
     [](std::size_t n) { return 100 * (n / 100); }, [](std::size_t n) { return 100 * (n / 100); }, 0},
    {"translate() looks up each character beyond ASCII",
     [](std::size_t n) {
         return Items(100, [n](std::size_t) { return "<t>" + Repeat("\xc3\xa9\xc3\xa8", n / 200) + "</t>"; });
     },
     [](std::size_t) { return std::string("//t[translate(., '\xc3\xa8', 'e') = 'b']"); }, Kind::TranslateLookup,
     [](std::size_t n) { return 100 * (n / 100); }, [](std::size_t n) { return 100 * (n / 100); }, 0},
    {"a large literal compared at each element",
     [](std::size_t) {
         return Items(1500, [](std::size_t i) { return "<item name='lit" + std::to_string(i) + "'/>"; });
     },
     // string() keeps the indexes of attribute values out of it: the
     // literal is compared at each item.
     [](std::size_t n) { return "//item[string(@name) = '" + std::string(n, 'l') + "']"; }, Kind::Text,
     // A byte or two compared per item, whatever the literal's length (and
     // the step's name read once).
     [](std::size_t) { return std::size_t{1500}; }, [](std::size_t) { return std::size_t{2 * 1500 + 16}; }, 0},
    {"a large literal copied by no element",
     [](std::size_t) {
         return Items(1500, [](std::size_t i) { return "<item name='lit" + std::to_string(i) + "'/>"; });
     },
     [](std::size_t n) { return "//item[string(@name) = '" + std::string(n, 'l') + "']"; }, Kind::TextCopy,
     [](std::size_t) { return std::size_t{0}; }, [](std::size_t) { return std::size_t{0}; }, 0},
    {"namespace-uri() of a long namespace name at each element",
     [](std::size_t n) {
         return "<r xmlns:p='urn:" + std::string(n, 'u') + "'>" +
                Items(1500, [](std::size_t) { return std::string("<p:item/>"); }).substr(3);
     },
     [](std::size_t) { return std::string("//*[namespace-uri() = 'urn:x']"); }, Kind::Text,
     // "urn:" and the first byte that differs, at each item.
     [](std::size_t) { return std::size_t{1500 * 5}; }, [](std::size_t) { return std::size_t{1500 * 5 + 2}; }, 0},
    {"name() with a prefix is made at each element",
     [](std::size_t n) {
         return "<r xmlns:p='urn:" + std::string(n, 'u') + "'>" +
                Items(1500, [](std::size_t) { return std::string("<p:item/>"); }).substr(3);
     },
     [](std::size_t) { return std::string("//*[name() = 'p:x']"); }, Kind::TextCopy,
     [](std::size_t) { return std::size_t{1500 * 6}; }, [](std::size_t) { return std::size_t{1500 * 6}; }, 0},
    {"name() of long names compared many times",
     LongNames,
     [](std::size_t) {
         std::string path = "//*[../*[name() = 'q'";
         for (int i = 0; i < 120; ++i) path += " or local-name() = 'r" + std::to_string(i) + "'";
         return path + "]]";
     },
     Kind::Text,
     // 91 elements, each with up to 91 siblings, each with 121 comparisons
     // of a byte or two.
     [](std::size_t) { return std::size_t{90 * 90 * 121}; }, [](std::size_t) { return std::size_t{2 * 91 * 91 * 121}; },
     0},
    {"long names tested by a step",
     LongNames,
     [](std::size_t n) { return "//*[self::" + std::string(n, 'n') + "x]"; }, Kind::Text,
     // Each of the 90 long names compared up to the byte that differs.
     [](std::size_t n) { return 90 * (n + 1); }, [](std::size_t n) { return 90 * (n + 2); }, 0},
    {"numbers formatted",
     [](std::size_t) { return Items(1500, [](std::size_t) { return std::string("<item/>"); }); },
     [](std::size_t n) {
         std::string path = "//item[concat(position() div 7";
         for (std::size_t i = 1; i < n / 1000; ++i) path += ", position() div 7";
         return path + ") = 'x']";
     },
     Kind::NumberFormat, [](std::size_t n) { return 1500 * (n / 1000); }, [](std::size_t n) { return 1500 * (n / 1000); },
     0},
    {"numbers read",
     [](std::size_t n) { return Items(100, [n](std::size_t) { return "<t>" + std::string(n / 100, '1') + "</t>"; }); },
     [](std::size_t) { return std::string("//t[. > 0]"); }, Kind::NumberRead,
     [](std::size_t n) { return 100 * (n / 100); }, [](std::size_t n) { return 100 * (n / 100 + 1); }, 100},
    {"an or-list's terms read the item's attributes once from memory",
     [](std::size_t) { return FeatureItems(" a='1' b='2' c='3' d='4'"); },
     [](std::size_t n) { return OrList(n / 1000); },
     // Each item's five attributes walked, and the text of its name read,
     // once from memory whatever the terms.
     Kind::Attribute, [](std::size_t) { return std::size_t{1500 * 5}; },
     [](std::size_t) { return std::size_t{1500 * 7}; }, 1},
    {"and again from cache for each term after the first",
     [](std::size_t) { return FeatureItems(" a='1' b='2' c='3' d='4'"); },
     [](std::size_t n) { return OrList(n / 1000); }, Kind::AttributeAgain,
     [](std::size_t n) { return 1500 * 5 * (n / 1000 - 1); }, [](std::size_t n) { return 1500 * 7 * (n / 1000); },
     1},
    {"the attributes of an element past the first 64 are read from memory for each term",
     [](std::size_t) {
         return Items(100, [](std::size_t i) {
             std::string item = "<item name='feat" + std::to_string(1000 + i) + "'";
             for (int a = 0; a < 99; ++a) item += " a" + std::to_string(a) + "='v'";
             return item + "/>";
         });
     },
     [](std::size_t n) { return OrList(n / 1000); }, Kind::Attribute,
     [](std::size_t n) { return 100 * 36 * (n / 1000); }, [](std::size_t n) { return 100 * (100 + 36 * (n / 1000) + 2); },
     0},
    {"name(.), local-name(.) and namespace-uri(.) at each element",
     [](std::size_t) { return FeatureItems(); },
     [](std::size_t n) {
         std::string path = "//*[name(.) = 'x'";
         for (std::size_t i = 1; i < n / 1000; ++i)
             path += i % 2 ? " or local-name(.) = 'x'" : " or namespace-uri(.) = 'x'";
         return path + "]";
     },
     // At each element, each term's "=", call and literal, and the "or"s
     // between them: "." is the context node, read in place, not a path
     // evaluated into a node-set.
     Kind::Expression, [](std::size_t n) { return 1501 * (4 * (n / 1000) - 1); },
     [](std::size_t n) { return 1501 * (4 * (n / 1000) + 1); }, 0},
    {"expression nodes",
     [](std::size_t) { return Items(1500, [](std::size_t i) { return "<item name='i" + std::to_string(i) + "'/>"; }); },
     [](std::size_t n) {
         std::string path = "//item[string(@name) = 'x0'";
         for (std::size_t i = 1; i < n / 1000; ++i) path += " or string(@name) = 'x" + std::to_string(i) + "'";
         return path + "]";
     },
     Kind::Expression,
     // At each item, each term's "=", call, attribute path and literal,
     // and the "or"s between them.
     [](std::size_t n) { return 1500 * (5 * (n / 1000) - 1); }, [](std::size_t n) { return 1500 * (5 * (n / 1000) + 1); },
     0},
};

TEST(XmlPathFunctions, HostileOperandsAreChargedLinearlyInTheirSize) {
    for (const HostileRow& row : kRows) {
        SCOPED_TRACE(row.name);
        std::size_t units[2] = {};
        const std::size_t sizes[2] = {20'000, 40'000};
        for (int s = 0; s < 2; ++s) {
            const std::size_t n = sizes[s];
            Tree tree = test::ParseTree(row.document(n));
            ASSERT_TRUE(tree);
            XmlPathEvaluator evaluator(tree.get());
            const XmlPathEvaluator::Answer answer = Select(evaluator, row.path(n));
            ASSERT_EQ(answer.status, Status::Selected);
            EXPECT_EQ(answer.elements.size(), row.selected);
            // What the function has to do at the least, and no more than
            // linear in its operands.
            EXPECT_GE(answer.Taken(row.kind), row.least(n)) << n;
            EXPECT_LE(answer.Taken(row.kind), row.most(n)) << n;
            units[s] = answer.work;
        }
        // The whole charge grows no faster than the operands.
        EXPECT_LE(units[1], 2 * units[0] + units[0] / 4);
    }
}

TEST(XmlPathFunctions, HostileRowsAnswerAsLibxml2AtASmallSize) {
    for (const HostileRow& row : kRows) {
        SCOPED_TRACE(row.name);
        const std::size_t n = 2000;
        Tree tree = test::ParseTree(row.document(n));
        ASSERT_TRUE(tree);
        XmlPathEvaluator evaluator(tree.get());
        const std::string path = row.path(n);
        const std::string count = Libxml2String(tree.get(), "count(" + path + ")");
        const XmlPathEvaluator::Answer answer = Select(evaluator, path);
        ASSERT_EQ(answer.status, Status::Selected);
        EXPECT_EQ(std::to_string(answer.nodes.size()), count);
    }
}

}  // namespace
}  // namespace capsdb
