// The module's own XPath evaluation: its reading of path text, its answers
// beside libxml2's node-sets, and the work it counts for the destination
// styles that packages use and for hostile ones.
#include "capsdb/xml/xml_path_evaluator.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xpath.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capsdb/common/text_conversions.h"
#include "capsdb/xml/xml_tree_index.h"
#include "tests/support/xml_trees.h"

namespace capsdb {
namespace {

using test::Tree;

Tree Parse(std::string_view text) { return test::ParseTree(text); }

using test::Libxml2Selects;

constexpr std::size_t kLargeCap = std::size_t{1} << 40;
const std::size_t kNode = kXPathWorkWeights[static_cast<std::size_t>(XPathWork::Kind::Node)];
// A node walked past on an axis is visited and tested against the step's
// test: both are taken.
const std::size_t kNodeTested = kNode + kXPathWorkWeights[static_cast<std::size_t>(XPathWork::Kind::Test)];

void ExpectSameAsLibxml2(xmlDoc* tree, XmlPathEvaluator& evaluator, std::u16string_view xpath) {
    SCOPED_TRACE(WideToUtf8(xpath));
    const XmlPath path = XmlPath::Read(xpath);
    ASSERT_EQ(path.reading(), XmlPath::Reading::Read);
    const auto expected = Libxml2Selects(tree, xpath);
    const XmlPathEvaluator::Answer answer = evaluator.Select(path, kLargeCap);
    if (!expected) {
        EXPECT_EQ(answer.status, XmlPathEvaluator::Answer::Status::Nothing);
        return;
    }
    ASSERT_EQ(answer.status, XmlPathEvaluator::Answer::Status::Selected);
    EXPECT_EQ(answer.nodes, *expected);
    std::vector<xmlNode*> elements;
    for (xmlNode* n : *expected)
        if (n->type == XML_ELEMENT_NODE) elements.push_back(n);
    EXPECT_EQ(answer.elements, elements);
}

const char kSmall[] =
    "<!--top--><r xmlns:p='urn:p'>"
    "<a name='x' n='1' xml:lang='en-GB'>one<b n='2.5'>two</b><![CDATA[three]]><!--c--><?pi data?></a>"
    "<a name='y' n=' 7 ' p:name='z'><b/><b n='-3'>x y</b><p:a name='x'/><c/></a>"
    "<d xmlns='urn:d'><a name='x'/></d>"
    "<a name=''><a name='x'><b name='x'/></a>text</a><?q?>"
    "</r><?after?>";

TEST(XmlPathEvaluator, AnswersAsLibxml2) {
    Tree tree = Parse(kSmall);
    ASSERT_TRUE(tree);
    XmlPathEvaluator evaluator(tree.get());
    const char16_t* const cases[] = {
        // Location paths, every axis, node tests, abbreviations.
        u"/", u"/r", u"/*", u"//a", u"//*", u"//node()", u"//text()", u"//comment()",
        u"//processing-instruction()", u"//processing-instruction('pi')", u"//@*", u"//@name",
        u"//@xml:lang", u"//a/..", u"//b/ancestor::*", u"//b/ancestor-or-self::node()",
        u"//b/following::node()", u"//b/preceding::node()", u"//a/following-sibling::*",
        u"//a/preceding-sibling::node()", u"//@n/parent::*", u"//@n/ancestor::a", u"//@n/following::*",
        u"//@n/preceding::*", u"/descendant::b", u"/descendant-or-self::a", u"//a/self::a", u"//a/child::b",
        u"//a/attribute::n", u"//a/descendant-or-self::*/@n", u"/.//b", u"//b/following::text()",
        u"//processing-instruction()/preceding::node()", u"/r/a[1]/b/following::*", u".", u"a", u"//.",
        // Predicates and positions.
        u"//a[1]", u"//a[last()]", u"//a[position()=2]", u"(//a)[2]", u"(//a)[last()-1]", u"//a[@name='x'][1]",
        u"//b[1][@n]", u"//a[b][2]", u"//b[ancestor::a[1]/@name='y']", u"//a[@name='x' or @name='y']",
        u"//@*[name(.)='name']", u"//*[local-name(.)='a']", u"//*[namespace-uri(.)='urn:d']",
        u"//node()[name(.)='']", u"//b[name(.)=name()]", u"//a[local-name(..)='r']",
        u"//a[not(@*[3])]", u"//a[count(b) > 1]", u"//a[string(@name)='x']", u"//a[normalize-space(@n)='7']",
        u"//a[contains(@name,'x')]", u"//a[starts-with(@name,'')]", u"//*[@name='x']", u"//a[b[@n='2.5']]",
        u"//*[lang('en')]", u"//*[lang('EN-gb')]", u"//b[. = 'x y']", u"//a[. = //b]", u"//b[@n < 0]",
        u"//b[@n >= //b/@n]", u"//@n[. = 7]", u"//a[@n = ' 7 ']", u"//a[@name = //b/@name]",
        u"//b[@n != 2.5]", u"//a[@n = true()]", u"//a[1.5]", u"//a[0]", u"//*[position() mod 2 = 1]",
        u"//a[@name=/r/a[2]/@name]", u"//a[name() = name(//*[last()])]",
        // Steps from the one context node of a predicate: reverse and
        // forward axes, several predicates, the last of them a position
        // or not, and a first position that stops the walk.
        u"//b[ancestor::*[@name][1]/@name = 'y']", u"//b[ancestor-or-self::*[@n][@name][1]]",
        u"//b[preceding-sibling::node()[self::b or self::text()][last()]]", u"//b[parent::a[@name='y'][1]]",
        u"//a[following-sibling::a[@name][position() > 1]]", u"//c[preceding::b[3][@n]]",
        u"//a[descendant::b[1]]", u"//c[preceding::*[3]]", u"//*[self::a[b[@n][1]]]",
        u"/r/a[2]/b[2]/ancestor::*", u"/r/a[2]/b[2]/ancestor-or-self::*[@n][position() < 3]",
        // Unions, filters, and libxml2's shortcuts for (e)[1] and (e)[last()].
        u"//b | //a", u"(//b | //a)[1]", u"(//b | //a)[last()]", u"(//a)[b][1]", u"//a | 1", u"(1)[1]",
        u"(1+1)[1]", u"(1+1)[last()]", u"(1+1)[2]", u"(1)/.", u"//a[(1)/.]", u"(//a)/b",
        // libxml2 stops a later branch's walk at the first node found so far
        // before its predicates run.
        u"(/r/a[2] | /r/a[last()])[1]", u"(//c | /r/*[last()])[1]", u"(//b[2] | //b/preceding::*[1])[last()]",
        u"(//c | //b/ancestor::*[last()])[last()]",
        // Values that are not node-sets, and failures.
        u"1 div 0", u"count(//a)", u"count('a')", u"sum(1)", u"'a' | //a", u"//a['a' | //b]", u"//a[(1)[2]]",
        // Functions over numbers and text, checked through positions and equality.
        u"//a[string(1 div 0) = 'Infinity']", u"//a[string(-1 div 0) = '-Infinity']",
        u"//a[string(0 div 0) = 'NaN']", u"//a[string(-0) = '0']", u"//a[string(1e10) = '1e+10']",
        u"//a[string(0.000001) = '1e-06']", u"//a[string(1.5) = '1.5']", u"//a[string(100) = '100']",
        u"//a[number(' -1.5 ') = -1.5]", u"//a[string(number('1e2')) = '100']", u"//a[number('-') = 0]",
        u"//a[number('.') != number('.')]", u"//a[round(-0.4) = 0]", u"//a[string(round(-0.4)) = '0']",
        u"//a[round(2.5) = 3]", u"//a[round(-2.5) = -2]", u"//a[floor(-1.5) = -2]", u"//a[ceiling(1.2) = 2]",
        u"//a[substring('12345', 1.5, 2.6) = '234']", u"//a[substring('12345', 0, 3) = '12']",
        u"//a[substring('12345', 0 div 0, 3) = '']", u"//a[substring('12345', -1 div 0, 1 div 0) = '']",
        u"//a[substring('\u00e9t\u00e9', 2) = 't\u00e9']", u"//a[string-length('\u00e9t\u00e9') = 3]",
        u"//a[translate('bar', 'abc', 'AB') = 'BAr']", u"//a[translate('\u00e9a', '\u00e9', 'e') = 'ea']",
        u"//a[normalize-space('  a  b ') = 'a b']", u"//a[substring-before('a-b', '-') = 'a']",
        u"//a[substring-after('a-b', '') = 'a-b']", u"//a[concat('a', 1, true()) = 'a1true']",
        u"//a[local-name(@*[3]) = 'name']", u"//a[name(@*[3]) = 'p:name']",
        u"//a[namespace-uri(*[3]) = 'urn:p']", u"//*[name() = 'p:a']", u"//*[local-name() = 'a']",
        u"//node()[name() = 'pi']", u"//a[sum(b/@n) = -3]", u"//a[boolean(b)]", u"//a[-'1' = -1]",
        u"//a[--'2' = 2]", u"//a[5 mod -3 = 2]", u"//a[-5 mod 3 = -2]",
    };
    for (const char16_t* c : cases) ExpectSameAsLibxml2(tree.get(), evaluator, c);
}

// A step named with a prefix bound to no namespace fails the evaluation
// when it is taken, and only then, as in libxml2: an operand that "or" or
// "and" leaves out, a predicate tested on no node, and a function that is
// never called do not fail; a step after an empty node-set, a predicate
// tested on some node, a branch of a union, a key of an indexed step and the
// attribute a string function reads do.
TEST(XmlPathEvaluator, AStepNamedWithAnUnboundPrefixFailsWhenTaken) {
    Tree tree = Parse(kSmall);
    ASSERT_TRUE(tree);
    XmlPathEvaluator evaluator(tree.get());
    const struct {
        const char16_t* path;
        bool fails;
    } cases[] = {
        // Left out by "or" and "and".
        {u"//a[true() or @p:name]", false},
        {u"//a[false() and p:a]", false},
        {u"//a[@name or p:a]", false},
        {u"//a[not(@name) and (@p:name = 'z' or p:a)]", false},
        {u"//a[@name = 'y' or p:a]", true},  // taken for the other a's
        // Taken.
        {u"//p:a", true},
        {u"//@p:*", true},
        {u"p:a", true},
        {u"/none/p:a", true},                // after an empty node-set
        {u"//a[@name = 'none']/p:a", true},
        {u"(//none)/p:a", true},
        {u"//a[string(@p:name) = 'z']", true},
        // In a predicate: tested on some node, or on none.
        {u"//a[p:a]", true},
        {u"//a[@name = 'y'][p:a]", true},
        {u"//a[p:a][@name = 'y']", true},
        {u"//b[1][@p:name]", true},
        {u"//a[@name = /p:a/@name]", true},
        {u"//none[p:a]", false},
        {u"//a[@name = 'none'][p:a]", false},
        {u"//none[@name = /p:a/@name]", false},  // a key of the step, not taken
        {u"/none/x[p:a]", false},
        // In a union.
        {u"//a | //p:a", true},
        {u"//p:a | //a", true},
        {u"(//a | //p:a)[1]", true},
        {u"(//b | //p:*)[last()]", true},
        {u"//none | //a[false() and p:a]", false},
        // In the argument of a function never called.
        {u"//a[false() and contains(@p:name, 'z')]", false},
        {u"//a[true() or count(p:a) > 0]", false},
        {u"//a[count(p:a) >= 0]", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.path));
        // libxml2 gives the same outcome, and so does the evaluator.
        EXPECT_EQ(!Libxml2Selects(tree.get(), c.path).has_value(), c.fails);
        const XmlPathEvaluator::Answer answer = evaluator.Select(XmlPath::Read(c.path), kLargeCap);
        if (c.fails) EXPECT_EQ(answer.status, XmlPathEvaluator::Answer::Status::Nothing);
        else EXPECT_EQ(answer.status, XmlPathEvaluator::Answer::Status::Selected);
        if (!c.fails) ExpectSameAsLibxml2(tree.get(), evaluator, c.path);
    }
}

TEST(XmlPathEvaluator, ReadsFormsAsLibxml2CompilesThem) {
    using R = XmlPath::Reading;
    const struct {
        std::u16string path;
        R reading;
    } cases[] = {
        {u"/psd/model[@id='M']/item[@name='x']", R::Read},
        {u"//item[@name='x' and not(@type='string')]", R::Read},
        {u"1 ora", R::Read},  // "or" is read by its letters
        {u"child :: a", R::Read},
        {u"child:: a", R::Read},
        {u"a : b", R::NotXPath},
        {u"xml:lang", R::Read},
        {u"p:a", R::Read},            // a prefix no namespace is bound to: fails when its step is taken
        {u"$v", R::NotXPath},          // a variable
        {u"nosuch(1)", R::NotXPath},   // an unknown function
        {u"count()", R::NotXPath},     // a wrong number of arguments
        {u"concat('a')", R::NotXPath},
        {u"xml:count(a)", R::NotXPath},
        {u"'open", R::NotXPath},
        {u"'a\x01'", R::NotXPath},
        {u"1e3", R::Read},
        {u".5", R::Read},
        {u"/.", R::Read},
        {u"//a[", R::NotXPath},
        {u"/a/", R::NotXPath},
        {u"/ /a", R::Read},
        {u"a!b", R::NotXPath},
        {u"id('x')", R::NotEvaluated},
        {u"//namespace::*", R::NotEvaluated},
        {u"/.//.", R::NotEvaluated},  // libxml2's pattern matcher answers the document alone
        {u"/.//. | //a", R::NotEvaluated},
        {std::u16string(u"a\0b", 3), R::NotXPath},
        {u"a\xD800", R::NotXPath},
        {std::u16string(300, u'(') + u"1" + std::u16string(300, u')'), R::NotEvaluated},
        {std::u16string(100, u'(') + u"1" + std::u16string(100, u')'), R::Read},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.path));
        EXPECT_EQ(XmlPath::Read(c.path).reading(), c.reading);
    }
}

// A model's path joined to a rule's last step gives what reading the joined
// text gives, or answers that it cannot join; forms read otherwise after a
// "/" than alone are never joined.
TEST(XmlPathEvaluator, JoinedPathsSelectAsTheJoinedText) {
    Tree tree = Parse(
        "<psd><model id='m'><item name='a' n='1'><v>1</v><v>2</v></item><item name='b' n='2'><v/></item>"
        "<group><item name='a'/></group>text<!--c--></model>"
        "<model id='o'><item name='a'/></model></psd>");
    ASSERT_TRUE(tree);
    XmlPathEvaluator evaluator(tree.get());
    const std::u16string longName(kMaxXPathTextUnits - 40, u'n');
    const std::u16string deep = std::u16string(kMaxXPathNesting - 2, u'(') + u"1" +
                                std::u16string(kMaxXPathNesting - 2, u')');
    const struct {
        std::u16string step;
        bool joins;
    } cases[] = {
        {u"item", true},
        {u" item ", true},
        {u"item[@name='a']", true},
        {u"item[@name='a'][2]", true},
        {u"item[2]", true},
        {u"item[last()]", true},
        {u"item[v[2]]", true},
        {u"item[v = '1' or @n > 1]", true},
        {u"item[count(v) = 2]/v[1]", true},
        {u"item[starts-with(@name, 'a')]", true},
        {u"item[@name = ../item[2]/@name]", true},
        {u"..", true},
        {u"../model[@id='o']/item", true},
        {u"./item", true},
        {u".//item", true},
        {u"*", true},
        {u"*[position() = 2]", true},
        {u"node()", true},
        {u"text()", true},
        {u"comment()", true},
        {u"@n", true},
        {u"child::item", true},
        {u"descendant::item[1]", true},
        {u"_x", true},
        {u"item[" + deep + u"]", true},
        // A prefix bound to no namespace, its step taken or left out.
        {u"p:item", true},
        {u"item[@name = 'b' or p:v]", true},
        {u"item[@name = 'none'][p:v]", true},
        // Forms that are not one relative location path.
        {u".", false},
        {u"item | group", false},
        {u"item or group", false},
        {u"item = 'a'", false},
        {u"(item)[1]", false},
        {u"(item)", false},
        {u"count(item)", false},
        {u"/item", false},
        {u"//item", false},
        {u"'item'", false},
        {u"2", false},
        {u"item[", false},
        {u"item/", false},
        {u"", false},
        {u"$v", false},
        {u"namespace::*", false},
        {u"\u00e9l", false},  // a name "/" is not read before
        {u"item[" + std::u16string(kMaxXPathNesting, u'(') + u"1" + std::u16string(kMaxXPathNesting, u')') + u"]",
         false},
        {longName, false},  // the joined text is over the ceiling
    };
    const std::u16string parents[] = {u"/psd/model[@id='m']", u"/psd/model", u"//model[1]", u"/psd/model[@id='m']/."};
    std::size_t joinedCount = 0;
    for (const std::u16string& parentText : parents) {
        const XmlPath parent = XmlPath::Read(parentText);
        ASSERT_EQ(parent.reading(), XmlPath::Reading::Read);
        for (const auto& c : cases) {
            const std::u16string whole = parentText + u"/" + c.step;
            SCOPED_TRACE(WideToUtf8(whole.substr(0, 200)));
            const std::optional<XmlPath> joined = XmlPath::Join(parent, XmlPath::Read(c.step));
            EXPECT_EQ(joined.has_value(), c.joins);
            if (!joined) continue;
            ++joinedCount;
            const XmlPath read = XmlPath::Read(whole);
            ASSERT_EQ(joined->reading(), read.reading());
            EXPECT_EQ(joined->length(), read.length());
            const XmlPathEvaluator::Answer fromJoined = evaluator.Select(*joined, kLargeCap);
            const XmlPathEvaluator::Answer fromText = evaluator.Select(read, kLargeCap);
            EXPECT_EQ(fromJoined.status, fromText.status);
            EXPECT_EQ(fromJoined.nodes, fromText.nodes);
            EXPECT_EQ(fromJoined.elements, fromText.elements);
            ExpectSameAsLibxml2(tree.get(), evaluator, whole);
        }
    }
    EXPECT_GT(joinedCount, 0u);

    // Parents that a "/" would run into another form are not joined to.
    const XmlPath item = XmlPath::Read(u"item");
    for (const char16_t* parentText : {u"/", u"/.", u"psd/model", u"(/psd/model)", u"/psd | /x", u"/psd/"}) {
        SCOPED_TRACE(WideToUtf8(parentText));
        EXPECT_FALSE(XmlPath::Join(XmlPath::Read(parentText), item).has_value());
    }
    // Chains of steps long enough for libxml2 to give up are counted on the
    // whole: a step that reads alone but not under the model's path is not
    // joined.
    bool overOnlyJoined = false;
    const XmlPath model = XmlPath::Read(u"/psd/model[@id='m']");
    for (std::size_t steps = 2900; steps < 3100; ++steps) {
        std::u16string chain = u"a";
        for (std::size_t i = 1; i < steps; ++i) chain += u"/a";
        const XmlPath alone = XmlPath::Read(chain);
        if (alone.reading() != XmlPath::Reading::Read) break;
        const XmlPath whole = XmlPath::Read(u"/psd/model[@id='m']/" + chain);
        const std::optional<XmlPath> joined = XmlPath::Join(model, alone);
        EXPECT_EQ(joined.has_value(), whole.reading() == XmlPath::Reading::Read) << steps;
        overOnlyJoined = overOnlyJoined || whole.reading() == XmlPath::Reading::NotEvaluated;
    }
    EXPECT_TRUE(overOnlyJoined);
    // Steps of "//." only are read as libxml2's pattern matcher answers them.
    EXPECT_FALSE(XmlPath::Join(XmlPath::Read(u"/.//."), XmlPath::Read(u".//.")).has_value());
}

TEST(XmlPathEvaluator, SplitsTextIntoTokensWithUtf16Offsets) {
    using K = XPathToken::Kind;
    const std::u16string text = u"//x[@n!='\U0001F600' and .. ] | $v # 'open";
    const std::vector<XPathToken> tokens = ReadXPathTokens(text);
    const std::vector<K> kinds = {K::DoubleSlash, K::Name,  K::LeftBracket, K::At,     K::Name,
                                  K::NotEqual,    K::Literal, K::Name,      K::DotDot, K::RightBracket,
                                  K::Pipe,        K::Dollar,  K::Name,      K::Other,  K::Literal};
    ASSERT_EQ(tokens.size(), kinds.size());
    for (std::size_t i = 0; i < kinds.size(); ++i) EXPECT_EQ(tokens[i].kind, kinds[i]) << i;
    // The literal holds a surrogate pair: two units.
    EXPECT_EQ(tokens[6].begin, 8u);
    EXPECT_EQ(tokens[6].end, 12u);
    EXPECT_EQ(tokens[7].begin, 13u);
    EXPECT_FALSE(tokens.back().closed);
    EXPECT_EQ(tokens.back().end, text.size());
}

// A model of `items` items, each with a pickone; the item names are i0,
// i1, ...
std::string Model(std::size_t items) {
    std::string text = "<psd><model id='M'>";
    for (std::size_t i = 0; i < items; ++i) {
        const std::string n = std::to_string(i);
        text += "<item name='i" + n + "' type='pickone'><pickone name='e" + std::to_string(i % 3) +
                "'/><pickone name='f'/></item>";
    }
    text += "</model><model id='N'><item name='i1'/></model></psd>";
    return text;
}

TEST(XmlPathEvaluator, RealDestinationStylesCostAboutTheirText) {
    Tree tree = Parse(Model(1500));
    ASSERT_TRUE(tree);
    XmlPathEvaluator evaluator(tree.get());
    xmlNode* model = xmlDocGetRootElement(tree.get())->children;
    const struct {
        const char16_t* path;
        std::size_t nodes;  // the bound, in the units of a node visited and tested
    } cases[] = {
        // Named by an attribute value: the indexes decide them.
        {u"/psd/model/item[@name='i700']", 30},
        {u"//item[@name='i700']", 30},
        {u"//*[@name='i700']", 30},
        {u"/psd/model/*[@name='i700']", 30},
        {u"/psd/model[1]/item[@name='i700']", 30},
        {u"/psd/model[@id='M']/item[@name='i700']/pickone[@name='e1']", 32},
        {u"/psd/child::model/child::item[@name='i700']", 30},
        {u"/descendant::item[@name='i700']", 30},
        {u"/psd/descendant-or-self::item[@name='i700']", 30},
        {u"//item[@name='i700']/self::item", 30},
        {u"//item[@name='i700']/pickone[@name='f']/..", 30},
        {u"//item[@name='i700' or @name='i701']", 30},
        {u"//item[@name='i700' and not(@type='string')]", 30},
        {u"//item[@name='i700'][position()=1]", 30},
        {u"//item[@name='i700'][1]", 30},
        {u"//item[@name='i700'][last()]", 30},
        {u"(//item[@name='i1'])[last()]", 30},
        {u"(//item[@name='i1'])[2]", 30},
        {u"//item[@name='i700'][count(pickone) > 0]", 30},
        {u"//item[@name='i700'][pickone[@name='e1']]", 30},
        {u"//item[@name='i700']/pickone[@name='e1']", 30},
        {u"/psd/model/item[@name=/psd/model[@id='M']/item[@name='i700']/@name]", 60},
        // Styles that need a walk of the items: a few visits per item (the
        // predicate's expression nodes weigh about a third of a visit each).
        {u"//item[contains(@name,'i700')]", 6 * 1500},
        {u"//item[starts-with(@name,'i700')]", 6 * 1500},
        {u"//item[string(@name)='i700']", 6 * 1500},
        {u"//item[normalize-space(@name)='i700']", 6 * 1500},
        {u"/psd/model/item[pickone[@name='e1']][@name='i700']", 30},
    };
    // The indexes are made by the first selections and kept by the changes.
    for (const auto& c : cases) evaluator.Select(XmlPath::Read(c.path), kLargeCap);
    for (const auto& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.path));
        // An item appended between the selections, as merges do.
        xmlNode* copy = xmlDocCopyNode(model->children, tree.get(), 1);
        xmlAddChild(model, copy);
        evaluator.Appended(model, copy);
        ExpectSameAsLibxml2(tree.get(), evaluator, c.path);
        const XmlPathEvaluator::Answer answer = evaluator.Select(XmlPath::Read(c.path), kLargeCap);
        EXPECT_FALSE(answer.elements.empty());
        EXPECT_LE(answer.work, c.nodes * kNodeTested);
    }
}

TEST(XmlPathEvaluator, HostileShapesAreRefusedAtTheirCap) {
    std::string flat = "<r>";
    for (int i = 0; i < 100000; ++i) flat += "<x/>";
    flat += "</r>";
    Tree flatTree = Parse(flat);
    std::string text = "<r>";
    for (int i = 0; i < 2000; ++i) text += "<t>" + std::string(100, 'a') + "</t>";
    text += "</r>";
    Tree textTree = Parse(text);
    ASSERT_TRUE(flatTree && textTree);

    std::u16string unions = u"//*";
    for (int i = 0; i < 40; ++i) unions += u" | //*";
    std::u16string concatenation = u"//t[concat(string(/)";
    // A byte copied weighs well under a unit: enough copies of the whole
    // text to pass the cap.
    for (int i = 0; i < 100; ++i) concatenation += u", string(/)";
    concatenation += u") = 'a']";
    const struct {
        xmlDoc* tree;
        std::u16string path;
    } cases[] = {
        {flatTree.get(), unions},
        {flatTree.get(), u"//x/following-sibling::x"},
        {flatTree.get(), u"//x[count(following-sibling::x) = 1]"},
        {flatTree.get(), u"//x[. = //x]"},
        {textTree.get(), concatenation},
    };
    const std::size_t cap = 200'000 * kNode;
    for (const auto& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.path));
        XmlPathEvaluator evaluator(c.tree);
        const XmlPathEvaluator::Answer answer = evaluator.Select(XmlPath::Read(c.path), cap);
        EXPECT_EQ(answer.status, XmlPathEvaluator::Answer::Status::Refused);
        EXPECT_GE(answer.work, cap);
        EXPECT_LE(answer.work, cap + 4 * kNode * 1000);
    }
    // Text built beyond 64 MiB is refused whatever the cap: the text of the
    // whole document, 40 times for each <t>.
    std::u16string built = u"//t[concat(string(.)";
    for (int i = 0; i < 40; ++i) built += u", string(/)";
    built += u") = 'a']";
    XmlPathEvaluator evaluator(textTree.get());
    const XmlPathEvaluator::Answer answer = evaluator.Select(XmlPath::Read(built), kLargeCap);
    EXPECT_EQ(answer.status, XmlPathEvaluator::Answer::Status::Refused);
    EXPECT_LT(answer.work, kLargeCap);
}

TEST(XmlPathEvaluator, ContextFreeSubexpressionsAreEvaluatedOnce) {
    Tree tree = Parse(Model(1500));
    ASSERT_TRUE(tree);
    XmlPathEvaluator evaluator(tree.get());
    // The inner path is a walk of the whole tree; taken once per item it
    // would cost 1,500 walks.
    const XmlPathEvaluator::Answer inner = evaluator.Select(XmlPath::Read(u"//*[last()]"), kLargeCap);
    const XmlPathEvaluator::Answer whole =
        evaluator.Select(XmlPath::Read(u"//item[name() = name(//*[last()])]"), kLargeCap);
    ExpectSameAsLibxml2(tree.get(), evaluator, u"//item[name() = name(//*[last()])]");
    EXPECT_LE(whole.work, inner.work + 1500 * 5 * kNode);
}

TEST(XmlPathEvaluator, NodesWalkedAreVisitedAndTestedAndExpressionsCounted) {
    std::string text = "<r>";
    for (int i = 0; i < 200; ++i) text += "<x n='" + std::to_string(i) + "'/><y/>";
    text += "</r>";
    Tree tree = Parse(text);
    ASSERT_TRUE(tree);
    XmlPathEvaluator evaluator(tree.get());
    using K = XPathWork::Kind;
    const struct {
        const char16_t* path;
        std::size_t visited;     // nodes visited along an axis, at least
        std::size_t tested;      // nodes tested, at least
        std::size_t expressions; // expression nodes evaluated, at least
    } cases[] = {
        // Every child walked is visited and tested.
        {u"/r/x[1]/following-sibling::*", 399, 399, 1},
        // Each node of a walk takes its predicate: "=", a path and a number.
        {u"/r/x[1]/following-sibling::x[@n = 7]", 399, 399, 3 * 199},
        // Candidates from the index of attribute values are tested, not walked.
        {u"//x[@n = '7']", 0, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.path));
        ExpectSameAsLibxml2(tree.get(), evaluator, c.path);
        const XmlPathEvaluator::Answer answer = evaluator.Select(XmlPath::Read(c.path), kLargeCap);
        EXPECT_GE(answer.Taken(K::Node), c.visited);
        EXPECT_GE(answer.Taken(K::Test), c.tested);
        EXPECT_GE(answer.Taken(K::Expression), c.expressions);
        // No node is tested that was neither visited nor read from an index.
        EXPECT_LE(answer.Taken(K::Test), answer.Taken(K::Node) + answer.Taken(K::Entry) + 1);
    }
}

// Descendant walks yield document order: "//" followed by a step of no
// name (or of one the indexes do not answer), and descendant steps from
// many context nodes, walk each subtree once and are not sorted; a context
// node inside an earlier one's subtree (the nested s here) adds nothing
// twice. A step from many context nodes that do not hold one another
// (siblings) yields their parts in document order: each part is compared
// with the one before it, and nothing is sorted. Each answer is
// libxml2's, in its order.
TEST(XmlPathEvaluator, StepsThatYieldDocumentOrderAreNotSorted) {
    std::string text = "<r>";
    for (int i = 0; i < 60; ++i)
        text += "<s n='" + std::to_string(i) + "'><a/><s n='in'><a/><b>t</b></s>text<!--c--><?p?></s>";
    text += "</r>";
    Tree tree = Parse(text);
    ASSERT_TRUE(tree);
    XmlPathEvaluator evaluator(tree.get());
    constexpr std::size_t kUnchecked = static_cast<std::size_t>(-1);
    // One comparison of each part with the one before: the depths of its
    // two nodes (3 + 3), the climb to the children of r as the comparison
    // counts it (2 x 3), their places read (2); and r's 60 children
    // numbered once.
    constexpr std::size_t kPartsCompared = 59 * (3 + 3 + 2 * 3 + 2) + 60;
    const struct {
        const char16_t* path;
        std::size_t mostOrderSteps;
    } cases[] = {
        {u"//*", 0},
        {u"//node()", 0},
        {u"//text()", 0},
        {u"/r//*", 0},
        {u"/r/s//node()", 0},
        {u"/r/s/descendant::*", 0},
        {u"/r/s/descendant-or-self::node()", 0},
        {u"/r/s/descendant-or-self::s//*", 0},
        {u"/r/s/descendant-or-self::s/descendant::node()", 0},
        {u"/r/s/descendant-or-self::s/descendant-or-self::*", 0},
        {u"/r/s/descendant-or-self::s//comment()", 0},
        {u"/r/s/*", kPartsCompared},
        {u"/r/s/node()", kPartsCompared},
        // Nested contexts from the index, attributes as context nodes
        // (the walk of each and a sort), positions counted per context.
        {u"//s//*", kUnchecked},
        {u"//s//a", kUnchecked},
        {u"//@n/descendant-or-self::node()", kUnchecked},
        {u"/r/s/descendant-or-self::s//*[1]", kUnchecked},
        {u"/r/s/descendant-or-self::s/descendant::*[2]", kUnchecked},
        {u"/r/s/descendant-or-self::s/*", kUnchecked},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.path));
        ExpectSameAsLibxml2(tree.get(), evaluator, c.path);
        if (c.mostOrderSteps == kUnchecked) continue;
        const XmlPathEvaluator::Answer answer = evaluator.Select(XmlPath::Read(c.path), kLargeCap);
        EXPECT_GE(answer.nodes.size(), 60u);
        EXPECT_LE(answer.Taken(XPathWork::Kind::OrderStep), c.mostOrderSteps);
    }
}

// A child step from a few context nodes (the models of a document) over a
// name's list compares each element's parent with them in place; from many
// it looks each parent up. Both answer as libxml2 does; only the former
// takes no lookup for each element of the list.
TEST(XmlPathEvaluator, ChildStepsFromAFewContextNodesCompareParentsInPlace) {
    for (const int models : {3, 8, 9, 40}) {
        SCOPED_TRACE(models);
        std::string text = "<r>";
        for (int m = 0; m < models; ++m) {
            text += "<m>";
            for (int i = 0; i < 30; ++i) text += "<i n='" + std::to_string(i) + "'><i n='in'/></i>";
            text += "</m>";
        }
        text += "<i n='0'/></r>";
        Tree tree = Parse(text);
        ASSERT_TRUE(tree);
        XmlPathEvaluator evaluator(tree.get());
        for (const char16_t* path : {u"/r/m/i", u"/r/m/i[@n='2']", u"/r/m[position() < 3]/i", u"/r/m/i/i",
                                     u"/r/m/i[translate(@n, '0', 'x') = '1x']"}) {
            ExpectSameAsLibxml2(tree.get(), evaluator, path);
        }
        // Every i of the document in the name's list: 60 for each model.
        const XmlPathEvaluator::Answer answer = evaluator.Select(XmlPath::Read(u"/r/m/i"), kLargeCap);
        const std::size_t values = answer.Taken(XPathWork::Kind::Value);
        if (models <= 8) {
            EXPECT_LE(values, static_cast<std::size_t>(models) + 1);
        } else {
            EXPECT_GE(values, static_cast<std::size_t>(60 * models));
        }
    }
}

TEST(XmlPathEvaluator, NestedReplacementsLeaveNothingOutOfTheTreeReachable) {
    Tree tree = Parse("<r><c><c/></c><b name='keep'/></r>");
    ASSERT_TRUE(tree);
    XmlPathEvaluator evaluator(tree.get());
    const XmlPath c = XmlPath::Read(u"//c");
    const XmlPath b = XmlPath::Read(u"//b[@name]");
    ASSERT_EQ(evaluator.Select(b, kLargeCap).elements.size(), 1u);
    const std::vector<xmlNode*> destinations = evaluator.Select(c, kLargeCap).elements;
    ASSERT_EQ(destinations.size(), 2u);
    Tree model = Parse("<c><b name='inner'/></c>");
    std::vector<xmlNode*> removed;
    for (xmlNode* d : destinations) {
        if (!evaluator.InTree(d)) continue;  // inside a subtree already taken out
        xmlNode* copy = xmlDocCopyNode(xmlDocGetRootElement(model.get()), tree.get(), 1);
        xmlReplaceNode(d, copy);
        evaluator.Replaced(d, copy);
        removed.push_back(d);
    }
    ASSERT_EQ(removed.size(), 1u);
    for (xmlNode* d : removed) xmlFreeNode(d);
    ExpectSameAsLibxml2(tree.get(), evaluator, u"//b[@name]");
    ExpectSameAsLibxml2(tree.get(), evaluator, u"//c");
    EXPECT_EQ(evaluator.Select(b, kLargeCap).elements.size(), 2u);
}

}  // namespace
}  // namespace capsdb
