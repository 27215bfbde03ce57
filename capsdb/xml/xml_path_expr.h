#pragma once
// The syntax tree of a read XPath expression (xml_path_reader.cpp makes it,
// xml_path_evaluator.cpp walks it). Private to the XML layer.
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace capsdb {

struct XPathExpr;
using XPathExprPtr = std::shared_ptr<const XPathExpr>;

enum class XPathAxis {
    Ancestor,
    AncestorOrSelf,
    Attribute,
    Child,
    Descendant,
    DescendantOrSelf,
    Following,
    FollowingSibling,
    Parent,
    Preceding,
    PrecedingSibling,
    Self,
};

enum class XPathTest {
    Name,     // a name, in no namespace or (xml: prefix) the XML namespace
    All,      // *, or xml:*
    Node,     // node()
    Text,     // text(): text and CDATA
    Comment,  // comment()
    Pi,       // processing-instruction(), with `name` when a literal was given
};

// (The members are ordered so that the flags share a word: a path holds one
// node or step for every few units of its text.)
struct XPathStep {
    XPathAxis axis = XPathAxis::Child;
    XPathTest test = XPathTest::Node;
    bool hasName = false;   // processing-instruction('x')
    // The name test has a prefix: "xml", or (unboundPrefix) one bound to
    // no namespace, whose step fails the evaluation that takes it.
    bool xmlPrefix = false;
    bool unboundPrefix = false;
    // The first predicate uses neither position() nor last() at its own
    // level and is not a number: it may be tested on any subset of the
    // step's nodes.
    bool firstPredicateFree = false;
    bool hasKey = false;    // `keys` (below) hold the step's keys
    std::string name;       // UTF-8
    std::vector<XPathExprPtr> predicates;
    // One of the leading free predicates (after ones that cannot fail) is
    // "@A = 'v'" (either order), an "and" holding such a term after terms
    // that cannot fail, or an "or" of such: only elements whose attribute A
    // holds v (for one of the keys) pass it.
    // A key's value is a literal, or a context-free expression (a string,
    // or a node-set whose string values are the values).
    struct Key {
        std::string attribute;  // UTF-8
        std::string value;      // UTF-8
        std::shared_ptr<const XPathExpr> expr;
    };
    std::vector<Key> keys;
};

enum class XPathFunction {
    Last, Position, Count, LocalName, NamespaceUri, Name, String, Concat, StartsWith,
    Contains, SubstringBefore, SubstringAfter, Substring, StringLength, NormalizeSpace,
    Translate, Boolean, Not, True, False, Lang, Number, Sum, Floor, Ceiling, Round,
};

struct XPathExpr {
    enum class Kind {
        Or, And, Equal, NotEqual, Less, LessOrEqual, Greater, GreaterOrEqual,
        Add, Subtract, Multiply, Divide, Modulo,
        Negate,    // an odd number of unary minus signs
        ToNumber,  // an even, non-zero number of them
        Union,
        Literal,
        Number,
        Function,
        Filter,    // operands[0] with its predicates
        Path,      // a location path, or operands[0] (a filter expression) followed by steps
    };
    enum class Start { Root, Context, Operand };

    // (The members are ordered so that the small ones share a word.)
    Kind kind = Kind::Literal;
    XPathFunction function = XPathFunction::True;
    Start start = Start::Context;          // Path
    // Depends on no context node, position or size: evaluated once per
    // evaluation wherever it stands.
    bool constant = false;
    // The parenthesised expression of a filter ends in a sort in libxml2's
    // compiled form (its last operation is not a literal or a number):
    // "(e)[1]" and "(e)[last()]" then take libxml2's shortcut, which does
    // not check that e is a node-set.
    bool sorted = false;
    // Written in parentheses: "(last())".
    bool inParentheses = false;
    // Path: one of its steps names a prefix bound to no namespace. libxml2
    // takes every step of a path it evaluates (from an empty node-set too)
    // and fails at that one: evaluating the path fails, and an expression
    // that never evaluates it (a predicate tested on no node, the operand
    // that "or" or "and" leaves out) does not.
    bool unboundPrefix = false;
    std::vector<XPathExprPtr> operands;
    std::vector<XPathExprPtr> predicates;  // Filter
    std::string text;                      // Literal (UTF-8)
    double number = 0;                     // Number
    std::vector<XPathStep> steps;          // Path
    // The depth of the tree below and including this node.
    std::size_t height = 1;
    // A number of this filter or predicate at its top: "[2]".
    bool isNumberLiteral() const { return kind == Kind::Number; }
};

}  // namespace capsdb
