// Edits under the creation's budget: destination selections (their operators
// and the text their functions build), the growth of copies, and merge work,
// all edits of a creation together.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "capsdb/common/creation_budget.h"
#include "capsdb/common/text_conversions.h"
#include "capsdb/xml/xml_document.h"
#include "capsdb/xml/xml_selection.h"

namespace capsdb {
namespace {

using Kind = CreationBudget::Kind;

constexpr std::size_t kNoLimit = static_cast<std::size_t>(-1);

std::unique_ptr<XmlDocument> Load(std::string_view text) {
    return XmlDocument::CreateFromMemory(std::vector<std::uint8_t>(text.begin(), text.end()));
}

std::string Repeat(std::string_view text, std::size_t count) {
    std::string repeated;
    for (std::size_t i = 0; i < count; ++i) repeated += text;
    return repeated;
}

// An allowance of `amount` for `kind` and plenty of everything else.
CreationBudget::Allowance Allowing(Kind kind, std::size_t amount) {
    CreationBudget::Allowance allowance;
    allowance.text = allowance.nodes = allowance.inflated = kNoLimit;
    allowance.selection = allowance.growth = allowance.growthText = allowance.merge = kNoLimit;
    switch (kind) {
        case Kind::Selection: allowance.selection = amount; break;
        case Kind::Growth: allowance.growth = amount; break;
        case Kind::GrowthText: allowance.growthText = amount; break;
        case Kind::Merge: allowance.merge = amount; break;
        default: ADD_FAILURE() << "not an edit budget"; break;
    }
    return allowance;
}

// One edit of `target` by `change`, under an allowance of `amount` for
// `kind`: whether it stayed within its limits (it is then kept, else rolled
// back), and what of `kind` it took.
struct EditOutcome {
    bool kept;
    std::size_t taken;
};
EditOutcome EditUnder(XmlDocument& target, Kind kind, std::size_t amount,
                      const std::function<void(XmlDocument&)>& change) {
    CreationBudget budget(Allowing(kind, amount));
    const CreationBudgetScope scope(budget);
    target.BeginEdit(kNoLimit, kNoLimit);
    change(target);
    const bool kept = !target.IsEditOverLimit();
    if (kept) {
        target.CommitEdit();
    } else {
        target.RollBackEdit();
    }
    return {kept, amount - budget.Left(kind)};
}

// The least allowance of `kind` under which the edit is kept: what it takes
// under plenty of it, plus one when `strict` (a selection may not reach
// its limit).
std::size_t Needs(std::string_view document, Kind kind,
                  const std::function<void(XmlDocument&)>& change) {
    auto target = Load(document);
    const EditOutcome outcome = EditUnder(*target, kind, kNoLimit / 2, change);
    EXPECT_TRUE(outcome.kept);
    return outcome.taken;
}

TEST(XmlEditBudget, DestinationArithmeticMustTakeOperandsOfCheapText) {
    const struct {
        const char16_t* path;
        bool accepted;
    } cases[] = {
        // What patches and replace rules use.
        {u"/psd/model[@id='Sample P10']/item[@name='duplex']", true},
        {u"/psd/model[@id= 'm']/item[@name=\"x\"]", true},
        {u"/psd/model[@id= concat('a', \"'\", 'b')]/item", true},
        {u"//model[1]/item[2]/*", true},
        {u"//item[@a!='x' and @b='y' or @c>=3]", true},
        {u"//*[position()=last()]", true},
        {u"//*[position() mod 2 = 0]", true},
        {u"/a[count(b) = 2][-1 < @n]", true},
        {u"//*[@* = 'x']", true},
        {u"//*[string-length(@a) > 1 + 2]", true},
        {u"//*[contains(., 'x')]", true},  // the function's text is counted
        {u"//a-b[@c-d='1']", true},        // names with "-" are no minus
        {u"//*[*]/div/mod", true},         // element names, not operators
        // Comparisons of node-sets: their work is counted.
        {u"/psd[//a = //b]/model", true},
        {u"//*[. = 'x']", true},
        {u"//*['x' = .]", true},
        {u"//*[text()='x']", true},
        {u"//*[x/@a='y']", true},
        {u"//*[//@a='x']", true},
        {u"//*[@a = @b/..]", true},
        {u"//*[@a = 'x' | //b]", true},
        {u"//*[@a = id('x')]", true},
        {u"//*[(//a) = 1]", true},
        {u"//*[@a * 2 = //b]", true},
        {u"/psd/model/item[@name=/psd/model/item[@name='p']/@name]", true},
        {u"//*[child::x/attribute::y > 1][p:* = $v]", true},
        // Node-sets taken as numbers by arithmetic: the text of their first
        // node, which nothing counts.
        {u"//*[1 + /]", false},
        {u"//*[-//a]", false},
        {u"//*[(//a) + 1 = 1]", false},
        {u"//*[@a * //b = 2]", false},
        {u"//*[x/@a div 2 = 1]", false},
        {u"//*[$v mod 2 = 1]", false},
        {u"//*[@a='x]", false},  // a literal that is not closed
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.path));
        EXPECT_EQ(CountableXPath(c.path), c.accepted);
    }

    // A refused path selects nothing in an edit and ends it, as a selection
    // over the limit does, whichever operation takes it; outside an edit it
    // is evaluated as always.
    const std::string document = "<r><a>1</a><b>1</b><m/></r>";
    auto source = Load(R"(<s><x k="1"/></s>)");
    const std::function<bool(XmlDocument&, std::u16string_view)> operations[] = {
        [&](XmlDocument& t, std::u16string_view path) { return t.AppendSelected(path, u"/s/x", *source); },
        [&](XmlDocument& t, std::u16string_view path) { return t.ReplaceSelected(path, u"/s/x", *source); },
        [&](XmlDocument& t, std::u16string_view path) {
            return t.MergeSelected(path, u"/s/x", *source, u"name");
        },
    };
    for (const auto& operation : operations) {
        auto target = Load(document);
        target->BeginEdit(kNoLimit, kNoLimit);
        target->AppendSelected(u"/r/m", u"/s/x", *source);
        operation(*target, u"/r[//a + 0 = 1]/m");
        EXPECT_TRUE(target->IsEditOverLimit());
        // The edit changes nothing more, and is rolled back whole.
        target->AppendSelected(u"/r", u"/s/x", *source);
        target->RollBackEdit();
        EXPECT_EQ(target->ToXmlText(), Load(document)->ToXmlText());
        EXPECT_TRUE(operation(*target, u"/r[//a + 0 = 1]/m"));
        EXPECT_NE(target->ToXmlText(), Load(document)->ToXmlText());
    }
    // A path that the library cannot read is no refusal: it selects nothing
    // and the edit goes on, as it would outside an edit.
    for (const char16_t* malformed : {u"/r/m[@a='x", u"/r/m[@a = ]", u"/r/m[. =="}) {
        SCOPED_TRACE(WideToUtf8(malformed));
        EXPECT_FALSE(CountableXPath(malformed));
        auto target = Load(document);
        target->BeginEdit(kNoLimit, kNoLimit);
        EXPECT_TRUE(target->AppendSelected(malformed, u"/s/x", *source));
        EXPECT_FALSE(target->IsEditOverLimit());
        EXPECT_TRUE(target->AppendSelected(u"/r/m", u"/s/x", *source));
        target->CommitEdit();
        EXPECT_EQ(target->SelectElements(u"/r/m/x").size(), 1u);
    }
}

// The core functions give the library's answers in an edit, where their
// text is counted: every copy lands where it lands outside an edit.
TEST(XmlEditBudget, CountedFunctionsSelectWhatTheLibrarysSelect) {
    const std::string document =
        R"(<r xml:lang="en"><i n="2" a="du x">t1<i n="3" a=" a  b ">te</i></i><i id="k" a="abc"/>)"
        R"(<j>12.5</j></r>)";
    const char16_t* paths[] = {
        u"//*[contains(@a, 'b')]",
        u"//*[contains(., 't')]",
        u"//*[starts-with(@a, 'du')]",
        u"//*[string-length(@a) = 3]",
        u"//*[string-length() = 4]",
        u"//*[normalize-space(@a) = 'a b']",
        u"//*[string(@n) = '3']",
        u"//*[substring(@a, 2, 1) = 'b']",
        u"//*[substring-before(@a, ' ') = 'du']",
        u"//*[substring-after(@a, ' ') = 'x']",
        u"//*[translate(@a, 'abc', 'ABC') = 'ABC']",
        u"//*[concat(@n, @a) = '2du x']",
        u"//*[number(@n) = 3]",
        u"//*[floor(number(.)) = 12]",
        u"//*[ceiling(number(.)) = 13]",
        u"//*[round(number(.)) = 13]",
        u"/r[sum(//@n) = 5]/j",
        u"//*[lang('en')][@id]",
        u"/r[count(id('k')) = 0]/j",
        u"//i[@n='3']",
        u"//*[@a != 'abc']",
        u"//*[1 < @n][@n < 3]",
        u"//*[@n = 2 or @id = 'k']",
        u"//*[@* = 'abc']",
        // Comparisons of node-sets, with strings, numbers, booleans and
        // each other.
        u"//*[i/@n = '3']",
        u"//*[. = 'te']",
        u"//*[text() = 't1']",
        u"//i[@n = //i/@n][@a != 'abc']",
        u"//*[i/@n > 2]",
        u"//*[i/@n != i/@a]",
        u"//i[@n < //i/@n]",
        u"//*[j <= 12.5]",
        u"//*[j >= 13 or @id = 'k']",
        u"/r[//i/@n = //i/@n]/j",
        u"//*[i = true()]",
        u"//*[(i/@n = 3) = (j > 12)]",
        // Absolute paths that comparisons within predicates take, evaluated
        // once before the expression.
        u"//i[@n = /r/i/i/@n]",
        u"//*[@a = /r/i[i/@n = /r/i/i/@n]/@a]",
        u"//*[@a = /r/i/i/@a | /r/i[@id]/@a]",
        u"//i[@n != /]",
        u"//i[/r/j > @n]",
        // Unions, and steps whose results from several context nodes the
        // library merges with a duplicate check, through their counting
        // functions.
        u"//i[@id] | //j",
        u"(//j|//i)[1]",
        u"(//i|//j)[last()]",
        u"(//i|//i)[@n = 3]",
        u"(/r/i|/r/j)/following-sibling::*",
        u"//i/following-sibling::*[1]",
        u"/r/*/preceding-sibling::i[1]",
        u"//i/ancestor::*",
        u"//i/ancestor-or-self::i[@a]",
        u"//i/..",
        u"//@a/parent::*[@n]",
        u"/r/i//i",
        u"/r/*//i[@n = '3']",
        u"/r/*//self::i",
        u"/r/*//following-sibling::*",
        u"//following-sibling::j",
        u"//i/following::j",
        u"/r/j/preceding::*[2]",
        u"/r/*/descendant::i",
        u"//i[(following-sibling::* | preceding-sibling::*)/@id]",
        u"//*[count(i/following-sibling::* | j) = 2]",
    };
    auto source = Load("<s><x/></s>");
    for (const char16_t* path : paths) {
        SCOPED_TRACE(WideToUtf8(path));
        auto plain = Load(document);
        auto edited = Load(document);
        ASSERT_TRUE(plain && edited);
        plain->AppendSelected(path, u"/s/x", *source);
        EXPECT_NE(plain->ToXmlText(), Load(document)->ToXmlText()) << "selects nothing";
        const EditOutcome outcome =
            EditUnder(*edited, Kind::Selection, kNoLimit / 2,
                      [&](XmlDocument& target) { target.AppendSelected(path, u"/s/x", *source); });
        EXPECT_TRUE(outcome.kept);
        EXPECT_EQ(edited->ToXmlText(), plain->ToXmlText());
    }
}

// Unions and the steps whose results from several context nodes libxml2
// merges with a duplicate check are written through their counting
// functions; a step from one node (the first of a path) and the steps
// whose merge checks nothing (child, attribute, self) stay as they are.
TEST(XmlEditBudget, UnionsAndMergedStepsAreWrittenThroughTheirCountingFunctions) {
    const struct {
        const char16_t* path;
        const char16_t* counted;
    } cases[] = {
        {u"(//x|//x)[@name='zzz']",
         u"(counted-union(//x, //x))[counted-equal(@name, 'zzz')]"},
        {u"/a | /b | /c", u"counted-union(counted-union(/a, /b), /c)"},
        {u"/psd/x/following-sibling::x[1]/self::*[@name='zzz']",
         u"counted-steps(/psd/x, 'following-sibling', 'x', 1)/following-sibling::x[1]"
         u"/self::*[counted-equal(@name, 'zzz')]"},
        {u"//pickone/following-sibling::pickone[1]",
         u"counted-steps(//pickone, 'following-sibling', 'pickone', 1)"
         u"/following-sibling::pickone[1]"},
        {u"//a/ancestor::*[@n]/preceding-sibling::node()",
         u"counted-steps(counted-steps(//a, 'ancestor', '*', 0)/ancestor::*[@n], "
         u"'preceding-sibling', '', 0)/preceding-sibling::node()"},
        {u"a/..", u"counted-steps(a, 'parent', '', 0)/.."},
        // "//" after a step: the descendant step the library makes of it
        // without a predicate, else descendant-or-self::node() and the step.
        {u"/a//b", u"counted-steps(/a, 'descendant', 'b', 0)//b"},
        {u"/a//.", u"counted-steps(/a, 'descendant-or-self', '', 0)//."},
        {u"/a//b[2]", u"counted-steps(/a, 'descendant-or-self', '', 0)//b[2]"},
        {u"/a//following::b",
         u"counted-steps(counted-steps(/a, 'descendant-or-self', '', 0)"
         u"/descendant-or-self::node(), 'following', 'b', 0)/following::b"},
        {u"//following-sibling::b",
         u"counted-steps(/descendant-or-self::node(), 'following-sibling', 'b', 0)"
         u"/following-sibling::b"},
        {u"(/a|/b)/ancestor::c",
         u"counted-steps((counted-union(/a, /b)), 'ancestor', 'c', 0)/ancestor::c"},
        // One context node, or steps that check no duplicates.
        {u"/descendant::a/following-sibling::b",
         u"counted-steps(/descendant::a, 'following-sibling', 'b', 0)/following-sibling::b"},
        {u"/descendant::b/child::c", u"/descendant::b/child::c"},
        {u"//a/b/@c/self::node()", u"//a/b/@c/self::node()"},
        {u"//a[following-sibling::b]", u"//a[following-sibling::b]"},
        {u"./../following-sibling::b", u"./../following-sibling::b"},
        {u"//p:a/ancestor::p:b", u"counted-steps(//p:a, 'ancestor', '', 0)/ancestor::p:b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.path));
        std::u16string counted;
        ASSERT_TRUE(CountableXPath(c.path, &counted));
        EXPECT_EQ(WideToUtf8(counted), WideToUtf8(c.counted));
    }
}

// The hostile destinations over the documents they were found on, scaled
// down: a model of 2,000 items of 10 entries and a small model of 100,000
// empty elements. Each is charged the work libxml2 does beyond its own
// count before doing it: under a creation's allowance each is refused at
// the allowance. Over a small form of the same document each is applied,
// and its counted work holds the quadratic term (the nodes each lookup of
// the hoisted path copies, the pairs each merge compares).
TEST(XmlEditBudget, HostileMergesAndCopiesAreChargedBeforeTheWork) {
    const auto model = [](int items) {
        std::string text = "<psd><model id=\"M\">";
        for (int i = 0; i < items; ++i) {
            text += "<item name=\"i" + std::to_string(i) + "\" type=\"pickone\">";
            for (int e = 0; e < 10; ++e) text += "<pickone name=\"e" + std::to_string(e) + "\"/>";
            text += "</item>";
        }
        return text + "</model></psd>";
    };
    const auto flat = [](std::size_t elements) {
        return "<psd>" + Repeat("<x/>", elements) + "</psd>";
    };
    const auto named = [](std::size_t elements) {
        std::string text = "<psd>";
        for (std::size_t i = 0; i < elements; ++i)
            text += "<x xml:id=\"i" + std::to_string(i) + "\"/>";
        return text + "</psd>";
    };
    const std::string largeNamed = named(100000);
    const std::string smallNamed = named(300);
    const std::string largeModel = model(2000);
    const std::string largeFlat = flat(100000);
    // 20 items: 220 elements, 441 attributes; 300 elements.
    const std::string smallModel = model(20);
    const std::string smallFlat = flat(300);
    const struct {
        const char16_t* path;
        const std::string& large;
        const std::string& small;
        std::size_t least;  // the quadratic term over the small document
    } cases[] = {
        // Each of the 300 elements copies the 300 of the hoisted path, two
        // nodes a unit.
        {u"/psd/x[//x = false()]", largeFlat, smallFlat, 300 * 300 / 2},
        // Every pair of the operands, 32 a unit.
        {u"(//*|//@*)[@name='zzz']", largeModel, smallModel, 221 * 441 / 32},
        {u"(//x|//x)[@name='zzz']", largeFlat, smallFlat, 300 * 300 / 32},
        // What each context node gives (one) times what the ones before
        // gave.
        {u"/psd/x/following-sibling::x[1]/self::*[@name='zzz']", largeFlat, smallFlat,
         299 * 298 / 2 / 32},
        {u"//pickone/following-sibling::pickone[1]/self::*[@name='zzz']", largeModel,
         smallModel, 199 * 198 / 2 / 32},
        // The replace rule: the outer union, and the inner one.
        {u"/psd/model/item[@name='zzz'] | (//*|//@*)[@name='zzz']", largeModel, smallModel,
         221 * 441 / 32},
        // Each element that id() finds is checked against those found
        // before it.
        {u"id(/psd/x/@*)[@name='zzz']", largeNamed, smallNamed, 300 * 300 / 2 / 32},
    };
    auto source = Load("<s><y/></s>");
    for (const auto& c : cases) {
        const char16_t* path = c.path;
        SCOPED_TRACE(WideToUtf8(path));
        const auto append = [&](XmlDocument& target) {
            target.AppendSelected(path, u"/s/y", *source);
        };
        auto large = Load(c.large);
        ASSERT_NE(large, nullptr);
        const std::size_t allowance = CreationBudget::DefaultAllowance().selection;
        const EditOutcome refused = EditUnder(*large, Kind::Selection, allowance, append);
        EXPECT_FALSE(refused.kept);
        EXPECT_EQ(refused.taken, allowance);

        // Selects nothing over the small document, as the plain library does.
        auto small = Load(c.small);
        const std::string before = small->ToXmlText();
        const EditOutcome applied = EditUnder(*small, Kind::Selection, allowance, append);
        EXPECT_TRUE(applied.kept);
        EXPECT_GE(applied.taken, c.least);
        EXPECT_LT(applied.taken, 16 * c.least + 2000);
        EXPECT_EQ(small->ToXmlText(), before);
    }
}

// Within a predicate, an absolute path that a comparison takes is written as
// a variable, evaluated once before the expression: the paths it names come
// out in the order they are to be evaluated, each written as the whole is.
// Nothing else is, nor is anything in an expression that names variables of
// its own.
TEST(XmlEditBudget, AbsolutePathsComparedWithinPredicatesAreEvaluatedOnce) {
    const struct {
        const char16_t* path;
        const char16_t* counted;
        std::vector<std::u16string> hoisted;
    } cases[] = {
        {u"/psd/model/item[@name=/psd/model/item[@name='p']/@name]",
         u"/psd/model/item[counted-equal(@name, $counted-path-1)]",
         {u"/psd/model/item[counted-equal(@name, 'p')]/@name"}},
        {u"//a[/b/@n != @n]", u"//a[counted-not-equal($counted-path-1, @n)]", {u"/b/@n"}},
        {u"//a[@n = /b[@m = //c/@k]/@m]",
         u"//a[counted-equal(@n, $counted-path-2)]",
         {u"//c/@k", u"/b[counted-equal(@m, $counted-path-1)]/@m"}},
        {u"//a[@n < /b/@n | //c/@n]",
         u"//a[counted-less(@n, $counted-path-1)]",
         {u"counted-union(/b/@n, //c/@n)"}},
        // Relative paths, a union with one, paths outside predicates and
        // paths no comparison takes stay as they are.
        {u"//a[@n = b/@n]", u"//a[counted-equal(@n, b/@n)]", {}},
        {u"//a[@n = /b/@n | c/@n]", u"//a[counted-equal(@n, counted-union(/b/@n, c/@n))]", {}},
        {u"/a = /b", u"counted-equal(/a, /b)", {}},
        {u"//a[count(/b) = 1][/c]", u"//a[counted-equal(count(/b), 1)][/c]", {}},
        {u"//a[@n = /b/@n][$v]", u"//a[counted-equal(@n, /b/@n)][$v]", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.path));
        std::u16string counted;
        std::vector<std::u16string> hoisted;
        ASSERT_TRUE(CountableXPath(c.path, &counted, &hoisted));
        EXPECT_EQ(WideToUtf8(counted), WideToUtf8(c.counted));
        ASSERT_EQ(hoisted.size(), c.hoisted.size());
        for (std::size_t i = 0; i < hoisted.size(); ++i)
            EXPECT_EQ(WideToUtf8(hoisted[i]), WideToUtf8(c.hoisted[i]));
    }

    // So its work is counted once, not once for every node the predicate is
    // tried on: ten times the elements take about ten times the work, where
    // the path evaluated for each of them would take a hundred times.
    const auto needs = [](std::size_t elements) {
        std::string document = "<r>";
        for (std::size_t i = 0; i < elements; ++i)
            document += "<e a=\"" + std::to_string(i) + "\"/>";
        document += "<f a=\"7\"/></r>";
        auto source = Load("<s><x/></s>");
        return Needs(document, Kind::Selection, [&](XmlDocument& target) {
            target.AppendSelected(u"/r/e[@a = /r/*[@a = '7'][last()]/@a]", u"/s/x", *source);
        });
    };
    const std::size_t small = needs(100);
    const std::size_t large = needs(1000);
    EXPECT_LT(large, 20 * small) << small << " " << large;
}

// contains(/, ...) builds the text of the whole document for every element
// it is asked for: that text is counted, so that the selection stops within
// the budget instead of after elements x text.
TEST(XmlEditBudget, TextThatFunctionsBuildIsChargedToTheSelectionBudget) {
    const std::size_t kElements = 50;
    const std::size_t kText = 2000;
    const std::string document =
        "<r>" +
        Repeat("<e a=\"" + std::string(kText / kElements, 'z') + "\">" +
                   std::string(kText / kElements, 'y') + "</e>",
               kElements) +
        "</r>";
    auto source = Load("<s><x/></s>");
    // An attribute compared again and again is counted as well.
    const std::string attributePredicates = "/r/e" + Repeat("[@a != 'z']", 30);
    const std::u16string compared(attributePredicates.begin(), attributePredicates.end());
    const struct {
        const char16_t* path;
        std::size_t least;  // the text built: the document's once per element
    } cases[] = {
        {u"//*[contains(/, 'zzz')]/none", kElements * kText},
        {u"/r/*[contains(ancestor::r, 'z')]", kElements * kText},
        {u"//*[string-length(/) = 0]", kElements * kText},
        {u"/r[sum(//e) = 0]", kText},
        // Each attribute by each predicate, a unit for eight bytes compared.
        {compared.c_str(), 30 * kText / 8},
        // Two node-sets compared: every pair, and the text of every node
        // (a unit for eight bytes).
        {u"/r[//e = //e/@a]", kElements * kElements + 2 * kText / 8},
        {u"//e[. = /r/e]", kElements * kElements + kElements * kText / 8},
    };
    for (const auto& c : cases) {
        const char16_t* path = c.path;
        SCOPED_TRACE(WideToUtf8(path));
        const auto append = [&](XmlDocument& target) {
            target.AppendSelected(path, u"/s/x", *source);
        };
        const std::size_t needed = Needs(document, Kind::Selection, append);
        EXPECT_GE(needed, c.least);
        auto target = Load(document);
        const std::string before = target->ToXmlText();
        EXPECT_TRUE(EditUnder(*target, Kind::Selection, needed + 1, append).kept);
        // The library's limit is reached at the budget: refused and rolled back.
        auto refused = Load(document);
        const EditOutcome outcome = EditUnder(*refused, Kind::Selection, needed, append);
        EXPECT_FALSE(outcome.kept);
        EXPECT_EQ(refused->ToXmlText(), before);
    }
}

// The selection, growth and merge budgets belong to the creation: each edit
// takes from what the edits before it left.
TEST(XmlEditBudget, EveryEditOfACreationTakesFromOneBudget) {
    const std::string document = "<r>" + Repeat("<d name=\"k\"/>", 20) + "</r>";
    auto source = Load(R"(<s><a name="k" q="1"><b/>text</a><c/></s>)");
    const struct {
        const char* label;
        Kind kind;
        std::function<void(XmlDocument&)> change;
    } cases[] = {
        {"selection", Kind::Selection,
         [&](XmlDocument& target) { target.AppendSelected(u"//d", u"/s/c", *source); }},
        {"growth", Kind::Growth,
         [&](XmlDocument& target) { target.AppendSelected(u"/r/d", u"/s/a", *source); }},
        {"growth text", Kind::GrowthText,
         [&](XmlDocument& target) { target.AppendSelected(u"/r/d", u"/s/a", *source); }},
        {"merge", Kind::Merge,
         [&](XmlDocument& target) { target.MergeSelected(u"/r", u"/s/a", *source, u"name"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::size_t needed = Needs(document, c.kind, c.change);
        ASSERT_GT(needed, 0u);
        // A selection may not reach its limit; the others may.
        const std::size_t enough = c.kind == Kind::Selection ? needed + 1 : needed;
        for (const bool within : {true, false}) {
            SCOPED_TRACE(within);
            CreationBudget budget(
                Allowing(c.kind, 2 * needed + (within ? enough : enough - 1)));
            const CreationBudgetScope scope(budget);
            std::vector<std::unique_ptr<XmlDocument>> targets;
            std::vector<bool> kept;
            // Three documents edited once each: the third gets what is left.
            for (int i = 0; i < 3; ++i) {
                targets.push_back(Load(document));
                XmlDocument& target = *targets.back();
                const std::string before = target.ToXmlText();
                target.BeginEdit(kNoLimit, kNoLimit);
                c.change(target);
                kept.push_back(!target.IsEditOverLimit());
                if (kept.back()) {
                    target.CommitEdit();
                    EXPECT_NE(target.ToXmlText(), before);
                } else {
                    target.RollBackEdit();
                    EXPECT_EQ(target.ToXmlText(), before);
                }
            }
            EXPECT_EQ(kept, (std::vector<bool>{true, true, within}));
        }
    }
}

// A merge that changes nothing is still work: 40 sources into every element.
TEST(XmlEditBudget, MergeWorkIsCountedWhenNothingChanges) {
    const std::string document = "<r>" + Repeat("<e><f/></e>", 30) + "</r>";
    auto source = Load("<s>" + Repeat("<a/>", 40) + "</s>");
    const auto merge = [&](XmlDocument& target) {
        target.MergeSelected(u"//*", u"/s/a", *source, u"name");
    };
    const std::size_t needed = Needs(document, Kind::Merge, merge);
    // One for each pair of the 61 destinations and 40 sources.
    EXPECT_EQ(needed, 61u * 40u);
    auto target = Load(document);
    EXPECT_TRUE(EditUnder(*target, Kind::Merge, needed, merge).kept);
    EXPECT_FALSE(EditUnder(*target, Kind::Merge, needed - 1, merge).kept);
}

// Within an edit a destination is indexed once and keeps what the edit adds:
// every merge finds what a new index would, as outside an edit.
TEST(XmlEditBudget, MergeIndexesFollowWhatTheEditChanges) {
    const std::string document = R"(<r><m><i name="a"/><i/><i name="a" k="2"/></m></r>)";
    auto source = Load(
        R"(<s><m><i name="b"><o name="1"/></i><i name="b"><o name="2"/></i></m>)"
        R"(<m><i name="b"><o name="3"/></i><i name="c"/></m>)"
        R"(<named name="c" z="1"/><m><i name="c"><o name="4"/></i></m></s>)");
    // Each step as its own call, so that the later ones meet the index the
    // earlier ones left.
    const auto steps = [&](XmlDocument& target) {
        // Both "b" are appended: copies do not enter the index during the
        // merge that makes them.
        target.MergeSelected(u"/r/m", u"/s/m[1]", *source, u"name");
        // The first "b" appended takes the merge; "c" is appended.
        target.MergeSelected(u"/r/m", u"/s/m[2]", *source, u"name");
        // The unnamed child takes the name "c" before the "c" appended above.
        target.MergeSelected(u"/r/m/i[2]", u"/s/named", *source, u"name");
        target.MergeSelected(u"/r/m", u"/s/m[3]", *source, u"name");
        // A replacement in between leaves no stale index behind.
        target.ReplaceSelected(u"/r/m/i[1]", u"/s/m[2]/i[2]", *source);
        target.MergeSelected(u"/r/m", u"/s/m[3]", *source, u"name");
    };
    auto plain = Load(document);
    steps(*plain);
    auto edited = Load(document);
    const EditOutcome outcome = EditUnder(*edited, Kind::Merge, kNoLimit / 2, steps);
    EXPECT_TRUE(outcome.kept);
    EXPECT_EQ(edited->ToXmlText(), plain->ToXmlText());
    EXPECT_NE(plain->ToXmlText().find(R"(<i name="b"><o name="1"/><o name="3"/></i>)"),
              std::string::npos)
        << plain->ToXmlText();
}

// An edit over its limit goes no further: the pair that passed it takes what
// it took, and later pairs take nothing from the creation's budgets.
TEST(XmlEditBudget, AnEditOverItsLimitStopsAtThePairThatPassedIt) {
    const std::string document = "<r>" + Repeat("<d/>", 50) + "</r>";
    auto source = Load("<s><a>" + Repeat("<b/>", 20) + "</a></s>");
    {
        // Copies of 21 nodes: ten are taken, the eleventh is refused whole.
        CreationBudget budget(Allowing(Kind::Growth, 10 * 21 + 5));
        const CreationBudgetScope scope(budget);
        auto target = Load(document);
        target->BeginEdit(kNoLimit, kNoLimit);
        target->AppendSelected(u"/r/d", u"/s/a", *source);
        EXPECT_TRUE(target->IsEditOverLimit());
        EXPECT_EQ(budget.Left(Kind::Growth), 5u);
        target->RollBackEdit();
    }
    {
        // Merges that append 20 children each: the eleventh passes the
        // growth budget after five of them; no later pair is merged.
        CreationBudget::Allowance allowance = Allowing(Kind::Growth, 10 * 20 + 5);
        allowance.merge = 10000;
        CreationBudget budget(allowance);
        const CreationBudgetScope scope(budget);
        auto target = Load(document);
        target->BeginEdit(kNoLimit, kNoLimit);
        target->MergeSelected(u"/r/d", u"/s/a", *source, u"name");
        EXPECT_TRUE(target->IsEditOverLimit());
        EXPECT_EQ(budget.Left(Kind::Growth), 0u);
        EXPECT_EQ(budget.Left(Kind::Merge), 10000u - 11 * 21);
        target->RollBackEdit();
    }
}

}  // namespace
}  // namespace capsdb
