// The module's XPath evaluator against libxml2's own: random expressions
// from a grammar of the whole of XPath 1.0 over random small documents,
// evaluated again after each of a random sequence of changes (appended
// copies, replacements of nested destinations, attributes set, changes the
// evaluator is not told of followed by Clear()). Every answer must be
// libxml2's: nothing where libxml2 fails or gives no node-set, else the
// same node-set, node for node and in its order. Any difference aborts.
#include <fuzzer/FuzzedDataProvider.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xpath.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "capsdb/common/text_conversions.h"
#include "capsdb/xml/xml_path_evaluator.h"

namespace {

using capsdb::XmlPath;
using capsdb::XmlPathEvaluator;

// These handlers discard every libxml2 message, so the many errors from generated documents and
// expressions print nothing.
void Quiet(void*, const char*, ...) {}
void QuietStructured(void*, xmlError*) {}

// ---- Documents ----------------------------------------------------------------

const char* const kNames[] = {"a", "b", "c", "item"};
const char* const kAttributes[] = {"name", "id", "n"};
const char* const kValues[] = {"x", "y", "1", "2.5", " 7 ", "", "-3", "x y", "Infinity"};

// Every choice is taken from the fuzzer's bytes. Once they run out, the provider returns each
// range's minimum: Pick then gives the first entry, Coin gives true for any positive percent, and
// Document yields a comment, then <p:a xmlns:p='urn:p'></p:a>, then a processing instruction.
struct Generator {
    FuzzedDataProvider& in;

    template <typename T, std::size_t N>
    const T& Pick(const T (&list)[N]) {
        return list[in.ConsumeIntegralInRange<std::size_t>(0, N - 1)];
    }
    // The percent is a count out of 100 values: Coin(15) is true for draws 0 to 14.
    bool Coin(int percent) { return in.ConsumeIntegralInRange<int>(0, 99) < percent; }

    // Depth bounds the recursion: only elements at depth 3 or less get children, so elements nest
    // at most five deep. The root always declares the p prefix, so a p: name anywhere below it is
    // bound; a default namespace can appear only below the root.
    void Element(std::string& out, int depth, bool root) {
        std::string name = Pick(kNames);
        const int ns = in.ConsumeIntegralInRange<int>(0, 9);
        if (ns == 0) name = "p:" + name;
        out += "<" + name;
        if (root) out += " xmlns:p='urn:p'";
        else if (ns == 1) out += " xmlns='urn:d'";
        const int attributes = in.ConsumeIntegralInRange<int>(0, 3);
        // used keys on the attribute index, so a name appears at most once per element, prefixed
        // or not.
        bool used[3] = {false, false, false};
        for (int i = 0; i < attributes; ++i) {
            const int k = in.ConsumeIntegralInRange<int>(0, 2);
            if (used[k]) continue;
            used[k] = true;
            out += std::string(" ") + (Coin(10) ? "p:" : "") + kAttributes[k] + "='" + Pick(kValues) + "'";
        }
        if (Coin(15)) out += std::string(" xml:lang='") + (Coin(50) ? "en" : "EN-us") + "'";
        out += ">";
        const int children = depth > 3 ? 0 : in.ConsumeIntegralInRange<int>(0, 4);
        for (int i = 0; i < children; ++i) {
            // Draws 4 to 7 nest an element, so half the child choices are elements, and the others
            // are text, CDATA, a comment or a processing instruction.
            switch (in.ConsumeIntegralInRange<int>(0, 7)) {
                case 0: out += Pick(kValues)[0] ? Pick(kValues) : "t"; break;
                case 1: out += "<![CDATA[" + std::string(Pick(kValues)) + "]]>"; break;
                case 2: out += "<!--" + std::string(Pick(kValues)) + "-->"; break;
                case 3: out += Coin(50) ? "<?pi 3?>" : "<?q?>"; break;
                default: Element(out, depth + 1, false); break;
            }
        }
        out += "</" + name + ">";
    }

    // The optional comment and processing instruction lie outside the root element, as
    // document-level siblings.
    std::string Document() {
        std::string out;
        if (Coin(20)) out += "<!--top-->";
        Element(out, 0, true);
        if (Coin(20)) out += "<?pi after?>";
        return out;
    }

    // ---- Expressions ------------------------------------------------------------

    std::string Blank() { return Coin(10) ? " " : ""; }

    // Check registers no prefix with libxml2's context, p included, and q is declared in no
    // generated document.
    std::string NameTest() {
        static const char* const tests[] = {"a", "b", "c", "item", "*", "p:a", "p:*", "xml:*", "node()",
                                            "text()", "comment()", "processing-instruction()",
                                            "processing-instruction('pi')", "q:a"};
        return Pick(tests);
    }

    // Draws 0 and 1 return before the predicate loop, so . and .. never carry predicates; 3 to 5
    // spell out an axis, and 6 to 9 give a bare name test on the default axis.
    std::string Step(int depth) {
        static const char* const axes[] = {"child::", "descendant::", "descendant-or-self::", "parent::",
                                           "ancestor::", "ancestor-or-self::", "following-sibling::",
                                           "preceding-sibling::", "following::", "preceding::", "self::",
                                           "attribute::", "namespace::"};
        std::string s;
        switch (in.ConsumeIntegralInRange<int>(0, 9)) {
            case 0: return ".";
            case 1: return "..";
            case 2: {
                static const char* const attrs[] = {"name", "id", "n", "*", "p:name", "xml:lang", "node()"};
                s = "@" + std::string(Pick(attrs));
                break;
            }
            case 3:
            case 4:
            case 5: s = std::string(Pick(axes)) + NameTest(); break;
            default: s = NameTest(); break;
        }
        // Each predicate is a full expression one level deeper, and only steps at depth 3 or less
        // get any.
        const int predicates = depth > 3 ? 0 : in.ConsumeIntegralInRange<int>(0, 2);
        for (int i = 0; i < predicates; ++i) s += "[" + Blank() + Expr(depth + 1) + Blank() + "]";
        return s;
    }

    // Start 0 is absolute and may have no steps, giving "/" alone; start 1 begins with "//" and
    // needs a step; 2 and 3 are relative. Start 1 with two steps and a true Coin gives //a//b.
    std::string Path(int depth) {
        std::string s;
        const int start = in.ConsumeIntegralInRange<int>(0, 3);
        if (start == 0) s = "/";
        else if (start == 1) s = "//";
        const int steps = in.ConsumeIntegralInRange<int>(start == 0 ? 0 : 1, 3);
        for (int i = 0; i < steps; ++i) {
            if (i > 0) s += Coin(25) ? "//" : "/";
            s += Step(depth);
        }
        return s;
    }

    std::string Number() {
        static const char* const numbers[] = {"1", "2", "3", "0", "0.5", "1.5", ".5", "10", "2.0", "1e0", "4"};
        return Pick(numbers);
    }

    std::string Literal() {
        static const char* const literals[] = {"'x'", "\"y\"", "''", "' 7 '", "'1'", "'en'", "'x y'", "'-'",
                                               "'2.5'", "'EN'", "'a'"};
        return Pick(literals);
    }

    // A 5% Coin replaces the arity with 0 to 3, so calls with a wrong argument count are generated
    // too, alongside the unknown nosuch.
    std::string Function(int depth) {
        static const struct {
            const char* name;
            int arity;
        } functions[] = {{"last", 0},          {"position", 0},       {"count", 1},
                         {"local-name", 1},    {"namespace-uri", 1},  {"name", 1},
                         {"string", 1},        {"concat", 3},         {"starts-with", 2},
                         {"contains", 2},      {"substring-before", 2}, {"substring-after", 2},
                         {"substring", 3},     {"substring", 2},      {"string-length", 1},
                         {"normalize-space", 1}, {"translate", 3},    {"boolean", 1},
                         {"not", 1},           {"true", 0},           {"false", 0},
                         {"lang", 1},          {"number", 1},         {"sum", 1},
                         {"floor", 1},         {"ceiling", 1},        {"round", 1},
                         {"name", 0},          {"string", 0},         {"local-name", 0},
                         {"number", 0},        {"normalize-space", 0}, {"string-length", 0},
                         {"nosuch", 1},        {"id", 1}};
        const auto& f = Pick(functions);
        int arity = f.arity;
        if (Coin(5)) arity = in.ConsumeIntegralInRange<int>(0, 3);
        std::string s = std::string(f.name) + "(";
        for (int i = 0; i < arity; ++i) {
            if (i) s += "," + Blank();
            s += Expr(depth + 1);
        }
        return s + ")";
    }

    // Past depth 4 only leaves are returned, and a Path built there gets no predicates, so every
    // recursion through Step, Function and operators ends.
    std::string Expr(int depth) {
        if (depth > 4) {
            switch (in.ConsumeIntegralInRange<int>(0, 2)) {
                case 0: return Number();
                case 1: return Literal();
                default: return Path(depth);
            }
        }
        // The union bar takes three of the sixteen entries, so 3 in 16 binary expressions are
        // unions.
        static const char* const operators[] = {" or ", " and ", "=", "!=", "<", "<=", ">", ">=", "+", " - ",
                                                "*", " div ", " mod ", "|", "|", "|"};
        switch (in.ConsumeIntegralInRange<int>(0, 12)) {
            case 0: return Number();
            case 1: return Literal();
            case 2:
            case 3: return Function(depth);
            case 4:
            case 5: return Expr(depth + 1) + Blank() + Pick(operators) + Blank() + Expr(depth + 1);
            case 6: return "-" + Expr(depth + 1);
            // A parenthesized expression filtered by predicates and optionally followed by one
            // more step, as in (//a)[1]/b.
            case 7: {
                std::string s = "(" + Expr(depth + 1) + ")";
                const int predicates = in.ConsumeIntegralInRange<int>(0, 2);
                for (int i = 0; i < predicates; ++i) s += "[" + Expr(depth + 1) + "]";
                if (Coin(30)) s += "/" + Step(depth + 1);
                return s;
            }
            case 8:
                // $v names a variable that neither evaluator has bound.
                if (Coin(10)) return "$v";
                return Path(depth);
            default: return Path(depth);
        }
    }
};

// ---- Comparing -----------------------------------------------------------------

void Check(xmlDoc* tree, XmlPathEvaluator& evaluator, const std::string& text, const XmlPath& path) {
    // A path the reader marks NotEvaluated is not compared at all.
    if (path.reading() == XmlPath::Reading::NotEvaluated) return;
    // A path over its cap is refused, as it may be; libxml2 is then not
    // asked either (it would take as long).
    const XmlPathEvaluator::Answer answer = evaluator.Select(path, std::size_t{1'000'000'000});
    // A refusal is only accepted once the reported work has reached the cap; a refusal reporting
    // less work aborts.
    if (answer.status == XmlPathEvaluator::Answer::Status::Refused) {
        if (answer.work < std::size_t{1'000'000'000}) std::abort();
        return;
    }
    xmlXPathContext* context = xmlXPathNewContext(tree);
    // libxml2's own bound on its work keeps each run short; past it, there
    // is nothing to compare with.
    context->opLimit = 3'000'000;
    xmlXPathObject* result = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(text.c_str()), context);
    // An evaluation that reached the operation limit leaves nothing to compare, whatever the
    // evaluator answered.
    if (context->opCount >= context->opLimit) {
        xmlXPathFreeObject(result);
        xmlXPathFreeContext(context);
        return;
    }
    // Only a node-set result counts as selecting; a node-set with a null node list is taken as
    // empty.
    const bool nodeSet = result != nullptr && result->type == XPATH_NODESET;
    std::vector<xmlNode*> expected;
    if (nodeSet && result->nodesetval != nullptr)
        for (int i = 0; i < result->nodesetval->nodeNr; ++i) expected.push_back(result->nodesetval->nodeTab[i]);
    xmlXPathFreeObject(result);
    xmlXPathFreeContext(context);

    // A NotXPath reading must answer Nothing, whatever libxml2 returned.
    if (path.reading() == XmlPath::Reading::NotXPath) {
        // Read as selecting nothing; libxml2 may still select where the
        // failing part (a variable, an unknown function, a wrong number of
        // arguments) is never reached.
        if (answer.status != XmlPathEvaluator::Answer::Status::Nothing) std::abort();
        return;
    }
    const bool selected = answer.status == XmlPathEvaluator::Answer::Status::Selected;
    // Both must agree on whether a node-set came back, and a node-set must hold the same node
    // pointers in the same order, which works because both read the one tree. For count(//a)
    // libxml2 returns a number, so the evaluator must not answer Selected.
    if (selected != nodeSet || (selected && answer.nodes != expected)) {
        std::fprintf(stderr, "path: %s\nlibxml2: %s %zu nodes; evaluator: %s %zu nodes\n", text.c_str(),
                     nodeSet ? "node-set" : "nothing", expected.size(), selected ? "node-set" : "nothing",
                     answer.nodes.size());
        // The two lists are printed side by side as type:name pairs, with "-" where one list is
        // shorter.
        for (std::size_t i = 0; i < std::max(expected.size(), answer.nodes.size()); ++i) {
            auto describe = [](xmlNode* n) {
                return n == nullptr ? std::string("-")
                                    : std::to_string(n->type) + ":" + (n->name ? reinterpret_cast<const char*>(n->name) : "");
            };
            std::fprintf(stderr, "  %s | %s\n", describe(i < expected.size() ? expected[i] : nullptr).c_str(),
                         describe(i < answer.nodes.size() ? answer.nodes[i] : nullptr).c_str());
        }
        std::abort();
    }
}

// Collects the element nodes in document order, parents before their children, skipping all other
// node types.
void Elements(xmlNode* node, std::vector<xmlNode*>& out) {
    for (; node != nullptr; node = node->next) {
        if (node->type != XML_ELEMENT_NODE) continue;
        out.push_back(node);
        Elements(node->children, out);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    xmlSetGenericErrorFunc(nullptr, Quiet);
    xmlSetStructuredErrorFunc(nullptr, QuietStructured);
    FuzzedDataProvider input(data, size);
    Generator gen{input};
    const std::string text = gen.Document();
    // A generated text that libxml2 does not parse ends the run.
    xmlDoc* tree = xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr,
                                 XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (tree == nullptr) return 0;

    std::vector<std::string> texts;
    std::vector<XmlPath> paths;
    // Each expression is kept both as UTF-8 text for libxml2 and as a path read from its UTF-16
    // form for the evaluator.
    const int count = input.ConsumeIntegralInRange<int>(1, 4);
    for (int i = 0; i < count; ++i) {
        texts.push_back(gen.Expr(0));
        paths.push_back(XmlPath::Read(capsdb::Utf8ToWide(texts.back())));
    }
    // The evaluator works on the same tree, and every later change is either reported to it or
    // followed by Clear() before the next comparison.
    XmlPathEvaluator evaluator(tree);
    const auto checkAll = [&] {
        for (std::size_t i = 0; i < paths.size(); ++i) Check(tree, evaluator, texts[i], paths[i]);
    };
    checkAll();

    const int changes = input.ConsumeIntegralInRange<int>(0, 4);
    for (int k = 0; k < changes && input.remaining_bytes() > 0; ++k) {
        std::vector<xmlNode*> elements;
        Elements(xmlDocGetRootElement(tree), elements);
        // Replacements by copies of an ancestor grow the tree fast.
        if (elements.empty() || elements.size() > 120) break;
        const auto pick = [&] { return elements[input.ConsumeIntegralInRange<std::size_t>(0, elements.size() - 1)]; };
        switch (input.ConsumeIntegralInRange<int>(0, 3)) {
            case 0: {  // an appended copy
                xmlNode* parent = pick();
                // The deep copy is made before it is attached, so when the copied element is an
                // ancestor of the parent, the copy does not contain itself.
                xmlNode* copy = xmlDocCopyNode(pick(), tree, 1);
                xmlAddChild(parent, copy);
                evaluator.Appended(parent, copy);
                break;
            }
            // Only un-namespaced, non-root elements with the drawn name are destinations, taken
            // before any replacement. A destination inside an already replaced subtree is no
            // longer in the tree and is skipped, and at most three are replaced.
            case 1: {  // replacements of every element of a name, nested ones skipped
                const std::string name = gen.Pick(kNames);
                xmlNode* model = pick();
                std::vector<xmlNode*> destinations;
                for (xmlNode* e : elements)
                    if (e->ns == nullptr && name == reinterpret_cast<const char*>(e->name) &&
                        e != xmlDocGetRootElement(tree))
                        destinations.push_back(e);
                std::vector<xmlNode*> removed;
                for (xmlNode* d : destinations) {
                    if (!evaluator.InTree(d) || removed.size() == 3) continue;
                    xmlNode* copy = xmlDocCopyNode(model, tree, 1);
                    xmlReplaceNode(d, copy);
                    evaluator.Replaced(d, copy);
                    removed.push_back(d);
                }
                checkAll();
                // Freeing waits until after the loop and the checks, so a model that is itself
                // replaced can still be copied for later destinations.
                for (xmlNode* d : removed) xmlFreeNode(d);
                break;
            }
            case 2: {  // an attribute set
                xmlNode* element = pick();
                // xmlSetProp adds the attribute or overwrites the value of one already there, and
                // the evaluator is told of the resulting attribute node.
                xmlAttr* attribute = xmlSetProp(element, reinterpret_cast<const xmlChar*>(gen.Pick(kAttributes)),
                                                reinterpret_cast<const xmlChar*>(gen.Pick(kValues)));
                evaluator.AttributeSet(element, attribute);
                break;
            }
            default: {  // changes made and taken back without telling, then Clear()
                xmlNode* parent = pick();
                // The copy is attached, detached and freed without the evaluator being told;
                // Clear() then runs before the checks at the end of the loop.
                xmlNode* copy = xmlDocCopyNode(pick(), tree, 1);
                xmlAddChild(parent, copy);
                xmlUnlinkNode(copy);
                xmlFreeNode(copy);
                evaluator.Clear();
                break;
            }
        }
        checkAll();
    }
    xmlFreeDoc(tree);
    return 0;
}
