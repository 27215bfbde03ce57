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
#include "capsdb/xml/xml_tree_index.h"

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

TEST(XmlEditBudget, FormsEvaluatedNowhereRefuseTheEditAndTextThatIsNoXPathSelectsNothing) {
    // A path of a form the evaluator does not evaluate selects nothing in an
    // edit and ends it, as a selection over the limit does, whichever
    // operation takes it; outside an edit libxml2 evaluates it as always.
    const std::string document = "<r xml:id=\"k\"><a>1</a><b>1</b><m/></r>";
    auto source = Load(R"(<s><x k="1"/></s>)");
    const std::function<bool(XmlDocument&, std::u16string_view)> operations[] = {
        [&](XmlDocument& t, std::u16string_view path) { return t.AppendSelected(path, u"/s/x", *source); },
        [&](XmlDocument& t, std::u16string_view path) { return t.ReplaceSelected(path, u"/s/x", *source); },
        [&](XmlDocument& t, std::u16string_view path) {
            return t.MergeSelected(path, u"/s/x", *source, u"name");
        },
    };
    for (const char16_t* refused : {u"/r[id('k')]/m", u"/r[namespace::*]/m"}) {
        SCOPED_TRACE(WideToUtf8(refused));
        for (const auto& operation : operations) {
            auto target = Load(document);
            target->BeginEdit(kNoLimit, kNoLimit);
            target->AppendSelected(u"/r/m", u"/s/x", *source);
            operation(*target, refused);
            EXPECT_TRUE(target->IsEditOverLimit());
            // The edit changes nothing more, and is rolled back whole.
            target->AppendSelected(u"/r", u"/s/x", *source);
            target->RollBackEdit();
            EXPECT_EQ(target->ToXmlText(), Load(document)->ToXmlText());
            EXPECT_TRUE(operation(*target, refused));
            EXPECT_NE(target->ToXmlText(), Load(document)->ToXmlText());
        }
    }
    // Text that libxml2 cannot read, or whose evaluation fails whatever the
    // document, is no refusal: it selects nothing and the edit goes on, as
    // it would outside an edit.
    for (const char16_t* nothing :
         {u"/r/m[@a='x", u"/r/m[@a = ]", u"/r/m[. ==", u"/r/m[$v]", u"/r/m[nope()]",
          u"/r/p:m", u"/r/m[count(1)]"}) {
        SCOPED_TRACE(WideToUtf8(nothing));
        auto target = Load(document);
        target->BeginEdit(kNoLimit, kNoLimit);
        EXPECT_TRUE(target->AppendSelected(nothing, u"/s/x", *source));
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

// The hostile destinations of earlier packages, over the documents they
// were found on, scaled down: a model of 2,000 items of 10 entries and a
// flat document of 100,000 empty elements. libxml2 made unions, merged
// steps and comparisons of node-sets quadratic; the module's evaluator
// merges in document order and compares through sets, so they cost about
// what the documents hold and are applied (selecting nothing) within a
// creation's allowance. What is quadratic in itself (every pair of siblings
// compared, each node's preceding nodes counted) is refused, having taken
// the allowance, not more.
TEST(XmlEditBudget, HostileDestinationsAreDecidedByTheWorkCountedAsItIsDone) {
    const auto model = [](int items) {
        std::string text = "<psd><model id=\"M\">";
        for (int i = 0; i < items; ++i) {
            text += "<item name=\"i" + std::to_string(i) + "\" type=\"pickone\">";
            for (int e = 0; e < 10; ++e) text += "<pickone name=\"e" + std::to_string(e) + "\"/>";
            text += "</item>";
        }
        return text + "</model></psd>";
    };
    const std::string largeModel = model(2000);
    const std::string largeFlat = "<psd>" + Repeat("<x/>", 100000) + "</psd>";
    // 2,000 items: 22,002 elements; 100,000 elements.
    const std::size_t modelElements = 22002;
    const std::size_t flatElements = 100001;
    const struct {
        const char16_t* path;
        const std::string& document;
        std::size_t elements;
        bool refused;
    } cases[] = {
        {u"/psd/x[//x = false()]", largeFlat, flatElements, false},
        {u"(//*|//@*)[@name='zzz']", largeModel, modelElements, false},
        {u"(//x|//x)[@name='zzz']", largeFlat, flatElements, false},
        {u"/psd/x/following-sibling::x[1]/self::*[@name='zzz']", largeFlat, flatElements, false},
        {u"//pickone/following-sibling::pickone[1]/self::*[@name='zzz']", largeModel,
         modelElements, false},
        {u"/psd/model/item[@name='zzz'] | (//*|//@*)[@name='zzz']", largeModel, modelElements,
         false},
        {u"/psd/model/item[pickone/@name = //pickone/@name][@name='zzz']", largeModel,
         modelElements, false},
        {u"//item[name() = name(//*[last()])][@name='zzz']", largeModel, modelElements, false},
        {u"/psd/x[following-sibling::x = 'q']", largeFlat, flatElements, true},
        {u"//x[count(preceding-sibling::x) = 0.5]", largeFlat, flatElements, true},
        {u"//pickone[count(preceding::*) = 0.5]", largeModel, modelElements, true},
    };
    auto source = Load("<s><y/></s>");
    const std::size_t allowance = CreationBudget::DefaultAllowance().selection;
    const std::size_t kNode = kXPathWorkWeights[static_cast<std::size_t>(XPathWork::Kind::Node)];
    for (const auto& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.path));
        auto target = Load(c.document);
        ASSERT_NE(target, nullptr);
        const std::string before = target->ToXmlText();
        const EditOutcome outcome =
            EditUnder(*target, Kind::Selection, allowance, [&](XmlDocument& edited) {
                edited.AppendSelected(c.path, u"/s/y", *source);
            });
        EXPECT_EQ(outcome.kept, !c.refused);
        if (c.refused) {
            // What it did, within the allowance (the evaluator may stop
            // first at the memory it may hold).
            EXPECT_LE(outcome.taken, allowance);
        } else {
            // About what the document holds: each element a few times, and
            // the document-order comparisons of a sort.
            EXPECT_LT(outcome.taken, 128 * c.elements * kNode);
        }
        // Each selects nothing: the document is as it was.
        EXPECT_EQ(target->ToXmlText(), before);
    }
}

// Within a predicate, an absolute path gives the same node-set wherever the
// predicate is tried: it is evaluated once, not once for every node.
TEST(XmlEditBudget, AbsolutePathsWithinPredicatesAreEvaluatedOnce) {
    // Its work is counted once, not once for every node the predicate is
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

// The text that functions and comparisons build or read is counted as it is
// built: contains(ancestor::r, ...) builds the text of the whole document for
// every element it is asked for, and the selection stops within the budget
// instead of after elements x text. What depends on no context node
// (contains(/, ...)) is built once.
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
    const std::size_t byte = kXPathWorkWeights[static_cast<std::size_t>(XPathWork::Kind::Text)];
    const struct {
        const char16_t* path;
        std::size_t least;  // the units of the text built or read, at least
        // The same walk without the text: the path may take at most the
        // document's text and a walk of it beyond it, once (none: no bound).
        const char16_t* control;
    } cases[] = {
        {u"/r/*[contains(ancestor::r, 'z')]", kElements * kText * byte, nullptr},
        {u"//*[contains(/, 'zzz')]/none", kText * byte, u"//*[contains('', 'zzz')]/none"},
        {u"//*[string-length(/) = 0]", kText * byte, u"//*[string-length('') = 0]"},
        {u"/r[sum(//e) = 0]", kText * byte, nullptr},
        // Each attribute read by each predicate.
        {compared.c_str(), 30 * kElements, nullptr},
        // Two node-sets compared: the text of every node once.
        {u"/r[//e = //e/@a]", 2 * kText * byte, nullptr},
        {u"//e[. = /r/e]", 2 * kText * byte, nullptr},
    };
    for (const auto& c : cases) {
        const char16_t* path = c.path;
        SCOPED_TRACE(WideToUtf8(path));
        const auto append = [&](XmlDocument& target) {
            target.AppendSelected(path, u"/s/x", *source);
        };
        const std::size_t needed = Needs(document, Kind::Selection, append);
        EXPECT_GE(needed, c.least);
        if (c.control != nullptr) {
            const std::size_t control = Needs(document, Kind::Selection, [&](XmlDocument& target) {
                target.AppendSelected(c.control, u"/s/x", *source);
            });
            // The text, and a walk of the document's nodes that builds it
            // (an element and a text node for each e), once.
            const std::size_t node =
                kXPathWorkWeights[static_cast<std::size_t>(XPathWork::Kind::Node)];
            EXPECT_LE(needed, control + 2 * kText * byte + 4 * (2 * kElements + 1) * node);
        }
        auto target = Load(document);
        const std::string before = target->ToXmlText();
        EXPECT_TRUE(EditUnder(*target, Kind::Selection, needed, append).kept);
        // One unit less: refused and rolled back.
        auto refused = Load(document);
        const EditOutcome outcome = EditUnder(*refused, Kind::Selection, needed - 1, append);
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
        const std::size_t enough = needed;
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
