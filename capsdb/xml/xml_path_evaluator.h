#pragma once
// XPath 1.0 over the trees of edited documents, read and evaluated by the
// module itself rather than by libxml2, so that every unit of the work a
// path costs is counted as it is done and a refused path has done no more
// than its count. The answers are libxml2 2.9.14's: the node-set its
// evaluation gives, in document order. libxml2 still parses and holds the
// trees.
//
// The evaluator of a tree keeps, through the tree's changes, what makes
// ordinary destinations cheap: the document order of its nodes, known
// without walking the tree, and indexes of its elements by name and of their
// attributes by value. A step that asks for elements of a name, or for
// elements with an attribute of a given value, takes its candidates from
// those indexes and tests its predicates on them only.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capsdb/xml/xml_path_work.h"

struct _xmlDoc;
struct _xmlNode;
struct _xmlAttr;

namespace capsdb {

// ---- Reading ------------------------------------------------------------------

// One token of XPath text, as the one reader of path text splits it. Blanks
// (space, tab, CR, LF) between tokens are skipped.
struct XPathToken {
    enum class Kind {
        Slash,           // /
        DoubleSlash,     // //
        LeftBracket,     // [
        RightBracket,    // ]
        LeftParen,       // (
        RightParen,      // )
        Dot,             // .
        DotDot,          // ..
        At,              // @
        Comma,           // ,
        DoubleColon,     // ::
        Pipe,            // |
        Plus,            // +
        Minus,           // -
        Equal,           // =
        NotEqual,        // !=
        Less,            // <
        LessOrEqual,     // <=
        Greater,         // >
        GreaterOrEqual,  // >=
        Star,            // *, a name test or the multiplication
        Name,            // an NCName, a QName (p:l) or p:*, as libxml2 reads names
        Literal,         // '...' or "..."; `closed` false when the text ends first
        Number,          // digits with at most one ".", as libxml2 reads numbers
        Dollar,          // $ (a variable reference follows)
        Other,           // a character that starts no token (one of them)
    };
    Kind kind;
    bool closed = true;
    std::size_t begin;  // offsets in the text, UTF-16 units
    std::size_t end;
};

// The longest text of one path that is read, UTF-16 units. Real paths are
// far shorter (under 1 KB); longer text is refused before any token or
// node is made of it.
inline constexpr std::size_t kMaxXPathTextUnits = 64 * 1024;

// The tokens of XPath text in order. Text that is not XPath still splits:
// a literal without its closing quote runs to the end of the text, and
// each character that starts no token is one Other token. Text longer than
// kMaxXPathTextUnits is one Other token.
std::vector<XPathToken> ReadXPathTokens(std::u16string_view text);

struct XPathExpr;

// A parsed XPath 1.0 expression.
class XmlPath {
public:
    enum class Reading {
        // An expression this module evaluates.
        Read,
        // Text that libxml2 would not compile, or whose evaluation libxml2
        // would fail whatever the document (a variable, an unknown
        // function): it selects nothing. (A step named with a prefix bound
        // to no namespace is read: its evaluation fails when, and only
        // when, that step is taken.)
        NotXPath,
        // An expression of a form evaluated nowhere here (the namespace
        // axis, id(), nesting deeper than kMaxXPathNesting, text longer
        // than kMaxXPathTextUnits, chains of arguments, steps or
        // predicates long enough for libxml2 to give up its evaluation):
        // a destination path of this form is refused as one over its
        // allowance is.
        NotEvaluated,
    };

    // Reads the text as libxml2 2.9.14 compiles it. Text with a NUL unit or
    // a lone surrogate is NotXPath (it does not convert to UTF-8).
    static XmlPath Read(std::u16string_view text);

    // The path that Read(parentText + u"/" + relativeText) gives, made of
    // the two read paths without reading their text again (the relative
    // path's steps and predicates are shared, not copied): `parent` an
    // absolute location path of one step or more, `relative` a relative
    // location path of one step or more that starts with a step's first
    // character, both Read. Nothing when that cannot be told without the
    // text (any other form, or a whole that reaching a ceiling would
    // refuse): the caller then reads the joined text.
    static std::optional<XmlPath> Join(const XmlPath& parent, const XmlPath& relative);

    // Every text that Read is given, as it is given (for tests that count
    // the readings of a path); null for none.
    using ReadObserver = void (*)(std::u16string_view text);
    static void ObserveReads(ReadObserver observer);

    Reading reading() const { return reading_; }
    // The length of the text, UTF-16 units.
    std::size_t length() const { return length_; }

private:
    friend class XmlPathEvaluator;
    friend class XmlPathShape;
    Reading reading_ = Reading::NotXPath;
    // The first unit after leading blanks may start a step after a "/" of
    // an absolute path (a letter, '_', '.', '@' or '*'); the last unit
    // before trailing blanks is a "/".
    bool startsWithStep_ = false;
    bool endsWithSlash_ = false;
    std::size_t length_ = 0;
    std::shared_ptr<const XPathExpr> root_;
};

// The deepest nesting of expressions that is read: an expression at the top
// is at level 0, and each parenthesis, predicate, function argument or
// operator around an expression puts it one level deeper ("a[b[c]]" nests
// c two deep, "1 + 2 + 3" its first operand two deep). Reading or
// evaluating a path nested this deep takes a few tens of KB of stack.
inline constexpr std::size_t kMaxXPathNesting = 256;

// ---- Evaluation ---------------------------------------------------------------

// The evaluator of one tree: its document order and indexes, made as paths
// ask for them and kept right by the tree's changes, which it is told of.
// Nothing it keeps refers to a node that is no longer in the tree once a
// change has told it so.
class XmlPathEvaluator {
public:
    using Node = ::_xmlNode*;

    explicit XmlPathEvaluator(::_xmlDoc* tree);
    ~XmlPathEvaluator();
    XmlPathEvaluator(const XmlPathEvaluator&) = delete;
    XmlPathEvaluator& operator=(const XmlPathEvaluator&) = delete;

    struct Answer {
        enum class Status {
            // The expression gave a node-set; `elements` holds its element
            // nodes in document order.
            Selected,
            // The expression selects nothing: libxml2's evaluation of it
            // fails, or its value is not a node-set.
            Nothing,
            // The work would pass the cap, or the expression is of a form
            // not evaluated here (XmlPath::Reading::NotEvaluated).
            Refused,
        };
        Status status = Status::Nothing;
        std::vector<Node> elements;
        // The whole node-set of a Selected answer, every node kind (the
        // document node, attributes as xmlAttr*, text, comments and
        // processing instructions), in document order.
        std::vector<Node> nodes;
        // The units spent, the upkeep of the order and the indexes that
        // this evaluation made included; at most `cap` plus the last
        // unit's weight for a refused one.
        std::size_t work = 0;
        // Of `work`, the upkeep of the indexes that the tree's earlier
        // changes left owing (XPathWork::UpkeepScope).
        std::size_t upkeep = 0;
        // A Refused answer that `cap` stopped, not `ownCap` or a ceiling of
        // the path's own.
        bool overCap = false;
        // How much of each kind of work (XPathWork::Kind) was taken,
        // unweighed.
        std::array<std::size_t, static_cast<std::size_t>(XPathWork::Kind::kCount)> taken{};
        std::size_t Taken(XPathWork::Kind kind) const { return taken[static_cast<std::size_t>(kind)]; }
    };

    // Evaluates `path` as libxml2 does with no context node (a relative
    // path selects nothing), within `cap` units (XPathWork in
    // xml_tree_index.h), and within `ownCap` units of the work it does
    // beside the upkeep that earlier changes left owing; with
    // `upkeepIsOwn`, that upkeep counts towards `ownCap` too. What an
    // evaluation made of the indexes is kept only when it is answered
    // Selected or Nothing.
    Answer Select(const XmlPath& path, std::size_t cap);
    Answer Select(const XmlPath& path, std::size_t cap, std::size_t ownCap, bool upkeepIsOwn);

    // The changes of the tree, each answering the units of its upkeep:
    // `added` was appended as the last child of `parent` (with its
    // subtree); `attribute` of `element` was added or given a new value;
    // `copy` took the place of `removed`, whose subtree is out of the tree
    // from now on (it is freed later; nothing here refers to it after this
    // call).
    std::size_t Appended(Node parent, Node added);
    std::size_t AttributeSet(Node element, ::_xmlAttr* attribute);
    std::size_t Replaced(Node removed, Node copy);
    // A change it is not told of: everything is made again when asked.
    void Clear();

    // False for a node that a replacement took out of the tree (Replaced),
    // or that lies below one; only for nodes not yet freed.
    bool InTree(Node node) const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace capsdb
