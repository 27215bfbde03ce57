// The one reader of path text: its tokens, and the parser that reads an
// expression from them the way libxml2 2.9.14 compiles XPath (names by the
// XML 1.0 character classes, numbers with an optional exponent, the
// operator names "and", "or", "div" and "mod" recognised by their letters
// where an operator may stand, and libxml2's own choice between a location
// path and a filter expression).
#include <libxml/chvalid.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <cstdint>
#include <string>

#include "capsdb/platform/stack_mark.h"
#include "capsdb/xml/xml_path_evaluator.h"
#include "capsdb/xml/xml_path_expr.h"

namespace capsdb {
namespace {

bool IsBlank(unsigned c) { return c == 0x20 || c == 0x9 || c == 0xA || c == 0xD; }
bool IsAsciiLetter(unsigned c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiDigit(unsigned c) { return c >= '0' && c <= '9'; }
bool IsLetter(unsigned c) { return xmlIsBaseChar(c) || xmlIsIdeographic(c); }
bool IsNameChar(unsigned c) {
    return IsLetter(c) || xmlIsDigit(c) || c == '.' || c == '-' || c == '_' || xmlIsCombining(c) ||
           xmlIsExtender(c);
}
// A character libxml2 refuses to read as part of a name (not an XML Char).
bool IsBadChar(unsigned c) { return c == 0xFFFE || c == 0xFFFF; }

// Decodes one UTF-8 character of well-formed text (made by this file from
// UTF-16), answering its length.
unsigned DecodeAt(const std::string& s, std::size_t i, std::size_t& length) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(k < s.size() ? s[k] : 0); };
    const unsigned c = b(i);
    if (c < 0x80) { length = 1; return c; }
    if ((c & 0xE0) == 0xC0) { length = 2; return ((c & 0x1F) << 6) | (b(i + 1) & 0x3F); }
    if ((c & 0xF0) == 0xE0) {
        length = 3;
        return ((c & 0x0F) << 12) | ((b(i + 1) & 0x3F) << 6) | (b(i + 2) & 0x3F);
    }
    length = 4;
    return ((c & 0x07) << 18) | ((b(i + 1) & 0x3F) << 12) | ((b(i + 2) & 0x3F) << 6) | (b(i + 3) & 0x3F);
}

// UTF-16 to UTF-8; `valid` false when
// the text holds a NUL unit or a lone surrogate (written as U+FFFD).
struct Utf8Text {
    std::string bytes;
    bool valid = true;
};

Utf8Text ToUtf8(std::u16string_view text) {
    Utf8Text out;
    out.bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        unsigned c = text[i];
        std::size_t units = 1;
        if (c == 0) out.valid = false;
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            units = 2;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            out.valid = false;
            c = 0xFFFD;
        }
        char buf[4];
        std::size_t n;
        if (c < 0x80) { buf[0] = static_cast<char>(c); n = 1; }
        else if (c < 0x800) { buf[0] = static_cast<char>(0xC0 | (c >> 6)); buf[1] = static_cast<char>(0x80 | (c & 0x3F)); n = 2; }
        else if (c < 0x10000) {
            buf[0] = static_cast<char>(0xE0 | (c >> 12)); buf[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            buf[2] = static_cast<char>(0x80 | (c & 0x3F)); n = 3;
        } else {
            buf[0] = static_cast<char>(0xF0 | (c >> 18)); buf[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            buf[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F)); buf[3] = static_cast<char>(0x80 | (c & 0x3F)); n = 4;
        }
        out.bytes.append(buf, n);
        i += units;
    }
    return out;
}

// The end of an NCName starting at `i` (i itself when none starts there);
// `bad` is set when a character libxml2 refuses is read on the way.
std::size_t NCNameEnd(const std::string& s, std::size_t i, bool* bad = nullptr) {
    std::size_t len = 0;
    if (i >= s.size()) return i;
    unsigned c = DecodeAt(s, i, len);
    if (IsBadChar(c) && bad) *bad = true;
    if (!(IsLetter(c) || c == '_')) return i;
    std::size_t j = i + len;
    while (j < s.size()) {
        c = DecodeAt(s, j, len);
        if (IsBadChar(c) && bad) *bad = true;
        if (!IsNameChar(c)) break;
        j += len;
    }
    return j;
}

// One token at byte `i` (after blanks): its kind and end.
XPathToken::Kind LexAt(const std::string& s, std::size_t i, std::size_t& end, bool& closed) {
    using K = XPathToken::Kind;
    closed = true;
    const auto at = [&](std::size_t k) -> unsigned char { return k < s.size() ? static_cast<unsigned char>(s[k]) : 0; };
    const unsigned char c = at(i);
    end = i + 1;
    switch (c) {
        case '/': if (at(i + 1) == '/') { end = i + 2; return K::DoubleSlash; } return K::Slash;
        case '[': return K::LeftBracket;
        case ']': return K::RightBracket;
        case '(': return K::LeftParen;
        case ')': return K::RightParen;
        case '@': return K::At;
        case ',': return K::Comma;
        case '|': return K::Pipe;
        case '+': return K::Plus;
        case '-': return K::Minus;
        case '=': return K::Equal;
        case '*': return K::Star;
        case '$': return K::Dollar;
        case '!': if (at(i + 1) == '=') { end = i + 2; return K::NotEqual; } return K::Other;
        case '<': if (at(i + 1) == '=') { end = i + 2; return K::LessOrEqual; } return K::Less;
        case '>': if (at(i + 1) == '=') { end = i + 2; return K::GreaterOrEqual; } return K::Greater;
        case ':': if (at(i + 1) == ':') { end = i + 2; return K::DoubleColon; } return K::Other;
        case '\'':
        case '"': {
            const std::size_t q = s.find(static_cast<char>(c), i + 1);
            if (q == std::string::npos) { end = s.size(); closed = false; }
            else end = q + 1;
            return K::Literal;
        }
        case '.':
            if (at(i + 1) == '.') { end = i + 2; return K::DotDot; }
            if (!IsAsciiDigit(at(i + 1))) return K::Dot;
            break;
        default: break;
    }
    if (IsAsciiDigit(c) || c == '.') {
        std::size_t j = i;
        while (IsAsciiDigit(at(j))) ++j;
        if (at(j) == '.') { ++j; while (IsAsciiDigit(at(j))) ++j; }
        end = j;
        return K::Number;
    }
    std::size_t j = NCNameEnd(s, i);
    if (j > i) {
        if (at(j) == ':' && at(j + 1) == '*') j += 2;
        else if (at(j) == ':' && at(j + 1) != ':') {
            const std::size_t k = NCNameEnd(s, j + 1);
            if (k > j + 1) j = k;
        }
        end = j;
        return K::Name;
    }
    std::size_t len = 1;
    DecodeAt(s, i, len);
    end = i + len;
    return K::Other;
}

// The nodes a walk of a tree has still to visit: a few in place, more on
// the heap (most walks of a real path visit a handful).
class NodeStack {
public:
    void Push(const XPathExpr* e) {
        if (inPlace_ < kInPlace) place_[inPlace_++] = e;
        else more_.push_back(e);
    }
    bool Empty() const { return inPlace_ == 0 && more_.empty(); }
    const XPathExpr* Pop() {
        if (!more_.empty()) {
            const XPathExpr* e = more_.back();
            more_.pop_back();
            return e;
        }
        return place_[--inPlace_];
    }

private:
    static constexpr std::size_t kInPlace = 32;
    const XPathExpr* place_[kInPlace];
    std::size_t inPlace_ = 0;
    std::vector<const XPathExpr*> more_;
};

// ---- The parser -------------------------------------------------------------

struct ParseFailure {
    XmlPath::Reading reading;
};

const struct {
    const char* name;
    XPathFunction function;
    int minArgs;
    int maxArgs;  // -1: no limit
} kFunctions[] = {
    {"last", XPathFunction::Last, 0, 0},
    {"position", XPathFunction::Position, 0, 0},
    {"count", XPathFunction::Count, 1, 1},
    {"local-name", XPathFunction::LocalName, 0, 1},
    {"namespace-uri", XPathFunction::NamespaceUri, 0, 1},
    {"name", XPathFunction::Name, 0, 1},
    {"string", XPathFunction::String, 0, 1},
    {"concat", XPathFunction::Concat, 2, -1},
    {"starts-with", XPathFunction::StartsWith, 2, 2},
    {"contains", XPathFunction::Contains, 2, 2},
    {"substring-before", XPathFunction::SubstringBefore, 2, 2},
    {"substring-after", XPathFunction::SubstringAfter, 2, 2},
    {"substring", XPathFunction::Substring, 2, 3},
    {"string-length", XPathFunction::StringLength, 0, 1},
    {"normalize-space", XPathFunction::NormalizeSpace, 0, 1},
    {"translate", XPathFunction::Translate, 3, 3},
    {"boolean", XPathFunction::Boolean, 1, 1},
    {"not", XPathFunction::Not, 1, 1},
    {"true", XPathFunction::True, 0, 0},
    {"false", XPathFunction::False, 0, 0},
    {"lang", XPathFunction::Lang, 1, 1},
    {"number", XPathFunction::Number, 0, 1},
    {"sum", XPathFunction::Sum, 1, 1},
    {"floor", XPathFunction::Floor, 1, 1},
    {"ceiling", XPathFunction::Ceiling, 1, 1},
    {"round", XPathFunction::Round, 1, 1},
};

class Parser {
public:
    explicit Parser(const std::string& text) : s_(text) {}

    XPathExprPtr ReadWhole() {
        XPathExprPtr e;
        Expr(e);
        if (cur_ < s_.size()) Fail();
        return e;
    }
    // A form read but evaluated nowhere here; kept until the whole text
    // is known to be XPath.
    bool notEvaluated = false;
    // A form libxml2 compiles but whose evaluation fails.
    bool failsWhenEvaluated = false;

private:
    [[noreturn]] void Fail() { throw ParseFailure{XmlPath::Reading::NotXPath}; }
    unsigned char Cur() const { return cur_ < s_.size() ? static_cast<unsigned char>(s_[cur_]) : 0; }
    unsigned char Next(std::size_t k) const {
        return cur_ + k < s_.size() ? static_cast<unsigned char>(s_[cur_ + k]) : 0;
    }
    void SkipBlanks() {
        while (IsBlank(Cur())) ++cur_;
    }

    // The nesting read: an expression at the top is at level 0, and each
    // parenthesis, predicate, function argument or operator around an
    // expression puts it one level deeper. A tree of nodes is one node
    // higher than its deepest level; the parentheses, which make no node,
    // add one to the height of what they hold, and a filter's predicates,
    // which the evaluation takes one inside the other, one each.
    static constexpr std::size_t kMaxHeight = kMaxXPathNesting + 1;

    // The height of a node over its operands, predicates and steps; a tree
    // nested deeper than kMaxXPathNesting is not evaluated.
    static void SetHeight(XPathExpr& e) {
        std::size_t h = 0;
        for (const auto& o : e.operands) h = std::max(h, o->height);
        for (const auto& o : e.predicates) h = std::max(h, o->height);
        for (const auto& step : e.steps)
            for (const auto& o : step.predicates) h = std::max(h, o->height);
        e.height = h + 1;
        if (e.kind == XPathExpr::Kind::Filter && !e.predicates.empty()) e.height += e.predicates.size() - 1;
        if (e.height > kMaxHeight) throw ParseFailure{XmlPath::Reading::NotEvaluated};
    }

    static XPathExprPtr Make(XPathExpr::Kind kind, std::vector<XPathExprPtr> operands) {
        auto e = std::make_shared<XPathExpr>();
        e->kind = kind;
        bool constant = true;
        for (const auto& o : operands) constant = constant && o->constant;
        e->constant = constant;
        e->operands = std::move(operands);
        SetHeight(*e);
        return e;
    }

    // An NCName at the cursor (libxml2's xmlXPathParseNCName), or empty.
    std::string ParseNCName() {
        bool bad = false;
        const std::size_t end = NCNameEnd(s_, cur_, &bad);
        if (bad) Fail();
        if (end - cur_ > 50000) Fail();
        std::string name = s_.substr(cur_, end - cur_);
        cur_ = end;
        return name;
    }

    // ---- Expressions ---------------------------------------------------------------
    //
    // The reading recurses once for each level of nesting (an expression in
    // parentheses, a predicate, a function's argument) through two or three
    // small frames: Expr, PathExpr and, for a step's predicates, Steps. The
    // operators of one level are read by a loop (operator precedence, the
    // operators waiting for their right operand kept in `pending_`), and
    // every part that reads no nested expression is a function of its own,
    // not inlined, so that its locals stay off the recursion.

    // The binary operator at the cursor: its kind, precedence (higher binds
    // tighter) and length. The operator names are recognised by their letters
    // alone, as libxml2 does.
    bool BinaryOperator(XPathExpr::Kind& kind, int& precedence, std::size_t& length) const {
        using K = XPathExpr::Kind;
        const unsigned char c = Cur();
        length = 1;
        switch (c) {
            case 'o':
                if (Next(1) != 'r') return false;
                kind = K::Or; precedence = 1; length = 2;
                return true;
            case 'a':
                if (Next(1) != 'n' || Next(2) != 'd') return false;
                kind = K::And; precedence = 2; length = 3;
                return true;
            case '=': kind = K::Equal; precedence = 3; return true;
            case '!':
                if (Next(1) != '=') return false;
                kind = K::NotEqual; precedence = 3; length = 2;
                return true;
            case '<':
            case '>': {
                const bool orEqual = Next(1) == '=';
                length = orEqual ? 2 : 1;
                precedence = 4;
                if (c == '<') kind = orEqual ? K::LessOrEqual : K::Less;
                else kind = orEqual ? K::GreaterOrEqual : K::Greater;
                return true;
            }
            case '+': kind = K::Add; precedence = 5; return true;
            case '-': kind = K::Subtract; precedence = 5; return true;
            case '*': kind = K::Multiply; precedence = 6; return true;
            case 'd':
                if (Next(1) != 'i' || Next(2) != 'v') return false;
                kind = K::Divide; precedence = 6; length = 3;
                return true;
            case 'm':
                if (Next(1) != 'o' || Next(2) != 'd') return false;
                kind = K::Modulo; precedence = 6; length = 3;
                return true;
            default:
                return false;
        }
    }

    struct Pending {
        XPathExprPtr left;  // none for a unary minus
        XPathExpr::Kind kind;
        int precedence;
    };
    static constexpr int kUnaryPrecedence = 7;
    static constexpr int kUnionPrecedence = 8;

    [[gnu::noinline]] static XPathExprPtr Binary(XPathExpr::Kind kind, XPathExprPtr left, XPathExprPtr right) {
        std::vector<XPathExprPtr> operands;
        operands.reserve(2);
        operands.push_back(std::move(left));
        operands.push_back(std::move(right));
        return Make(kind, std::move(operands));
    }

    // The operator waiting last takes `operand` as its (right) operand.
    [[gnu::noinline]] void Reduce(XPathExprPtr& operand) {
        Pending last = std::move(pending_.back());
        pending_.pop_back();
        if (!last.left) {
            std::vector<XPathExprPtr> operands;
            operands.push_back(std::move(operand));
            operand = Make(last.kind, std::move(operands));
        } else {
            operand = Binary(last.kind, std::move(last.left), std::move(operand));
        }
    }

    [[gnu::noinline]] void Wait(XPathExprPtr& left, XPathExpr::Kind kind, int precedence, std::size_t base) {
        while (pending_.size() > base && pending_.back().precedence >= precedence) Reduce(left);
        pending_.push_back(Pending{std::move(left), kind, precedence});
    }

    // Expr: OrExpr down to UnaryExpr and UnionExpr, as libxml2 reads them
    // (each binary operator left-associative; unary minus signs before a
    // union of path expressions). The expression read goes to `out`.
    void Expr(XPathExprPtr& out) {
        // The parser is not used again after a throw: no guard undoes this.
        // Every level of the reading's recursion passes here: past the
        // nesting read, or past the stack the thread's budget leaves, the
        // path is not evaluated.
        if (++depth_ > kMaxHeight || stack_.Passed()) throw ParseFailure{XmlPath::Reading::NotEvaluated};
        const std::size_t base = pending_.size();
        for (;;) {
            // UnaryExpr: minus signs, then a UnionExpr of path expressions.
            SkipBlanks();
            if (Cur() == '-') Signs();
            const bool signed_ = pending_.size() > base && !pending_.back().left;
            PathExpr(out);
            SkipBlanks();
            while (Cur() == '|') {
                ++cur_;
                SkipBlanks();
                Wait(out, XPathExpr::Kind::Union, kUnionPrecedence, base);
                PathExpr(out);
                Reduce(out);
                SkipBlanks();
            }
            if (signed_) Reduce(out);

            SkipBlanks();
            XPathExpr::Kind kind;
            int precedence;
            std::size_t length;
            if (!BinaryOperator(kind, precedence, length)) break;
            Wait(out, kind, precedence, base);
            cur_ += length;
        }
        while (pending_.size() > base) Reduce(out);
        --depth_;
    }

    // Unary minus signs: an odd number negates, an even one converts to a
    // number.
    [[gnu::noinline]] void Signs() {
        int minus = 0;
        while (Cur() == '-') {
            minus ^= 1;
            ++cur_;
            SkipBlanks();
        }
        pending_.push_back(Pending{nullptr, minus ? XPathExpr::Kind::Negate : XPathExpr::Kind::ToNumber,
                                   kUnaryPrecedence});
    }

    // libxml2's look ahead (xmlXPathScanName): the name that starts here,
    // ':' included, without moving.
    std::size_t ScanNameEnd() {
        std::size_t len = 0;
        std::size_t i = cur_;
        if (i >= s_.size()) return i;
        unsigned c = DecodeAt(s_, i, len);
        if (IsBadChar(c)) Fail();
        if (!(IsLetter(c) || c == '_' || c == ':')) return i;
        while (i < s_.size()) {
            c = DecodeAt(s_, i, len);
            if (IsBadChar(c)) Fail();
            if (!(IsNameChar(c) || c == ':')) break;
            i += len;
        }
        return i;
    }

    // libxml2's choice between a location path and a filter expression.
    [[gnu::noinline]] bool StartsLocationPath() {
        const unsigned char c = Cur();
        if (c == '$' || c == '(' || IsAsciiDigit(c) || c == '\'' || c == '"' ||
            (c == '.' && IsAsciiDigit(Next(1))))
            return false;
        if (c == '*' || c == '/' || c == '@' || c == '.') return true;
        const std::size_t end = ScanNameEnd();
        if (end == cur_) Fail();
        const std::string_view name(s_.data() + cur_, end - cur_);
        if (name.find("::") == std::string_view::npos) {
            std::size_t k = end;
            while (k < s_.size() && IsBlank(static_cast<unsigned char>(s_[k]))) ++k;
            if (k < s_.size() && s_[k] == '(')
                return name == "node" || name == "text" || name == "comment" || name == "processing-instruction";
        }
        return true;
    }

    [[gnu::noinline]] static void NewNode(XPathExprPtr& out, XPathExpr::Kind kind) {
        auto e = std::make_shared<XPathExpr>();
        e->kind = kind;
        out = std::move(e);
    }
    static XPathExpr& Mutable(const XPathExprPtr& e) { return const_cast<XPathExpr&>(*e); }

    // A new operand for `e` (a node this reading made), for the next
    // expression read to go to. Nothing else adds to the node's operands
    // or predicates while that expression is read: the slot stays put.
    [[gnu::noinline]] static XPathExprPtr& NewSlot(std::vector<XPathExprPtr>& slots) {
        return slots.emplace_back();
    }

    // PathExpr: a location path, or a filter expression (a primary
    // expression and its predicates) followed by steps.
    void PathExpr(XPathExprPtr& out) {
        SkipBlanks();
        if (StartsLocationPath()) {
            NewNode(out, XPathExpr::Kind::Path);
            XPathExpr& path = Mutable(out);
            if (Cur() != '/') {
                path.start = XPathExpr::Start::Context;
                Steps(path);
            } else {
                const bool slashDot = StartRoot(path);
                while (Cur() == '/') {
                    if (Next(1) == '/') {
                        cur_ += 2;
                        SkipBlanks();
                        PushDescendantOrSelf(path);
                        Steps(path);
                    } else {
                        ++cur_;
                        SkipBlanks();
                        const unsigned char c = Cur();
                        if (c != 0 && (IsAsciiLetter(c) || c == '_' || c == '.' || c == '@' || c == '*'))
                            Steps(path);
                    }
                }
                if (slashDot) CheckOnlyDots(path);
            }
            SetHeight(path);
            return;
        }

        // PrimaryExpr.
        bool parenthesised = false;
        const unsigned char c = Cur();
        if (c == '$') {
            Variable(out);
        } else if (c == '(') {
            ++cur_;
            SkipBlanks();
            Expr(out);
            if (Cur() != ')') Fail();
            ++cur_;
            parenthesised = true;
            InParentheses(out);
        } else if (IsAsciiDigit(c) || (c == '.' && IsAsciiDigit(Next(1)))) {
            Number(out);
        } else if (c == '\'' || c == '"') {
            Literal(out);
        } else {
            // FunctionCall.
            const int function = FunctionHead(out);
            if (Cur() != ')') {
                while (Cur() != 0) {
                    Expr(NewSlot(Mutable(out).operands));
                    if (Cur() == ')') break;
                    if (Cur() != ',') Fail();
                    ++cur_;
                    SkipBlanks();
                }
            }
            // libxml2 moves past the closing parenthesis without checking
            // it: the text's end stands for it.
            if (cur_ < s_.size()) ++cur_;
            FunctionNode(function, Mutable(out));
        }
        SkipBlanks();

        // FilterExpr: the predicates of the primary expression.
        if (Cur() == '[') {
            StartFilter(out, parenthesised);
            while (Cur() == '[') {
                ++cur_;
                SkipBlanks();
                Expr(NewSlot(Mutable(out).predicates));
                if (Cur() != ']') Fail();
                ++cur_;
                SkipBlanks();
            }
            SetHeight(Mutable(out));
        }

        if (Cur() == '/') {
            StartOperandPath(out);
            Steps(Mutable(out));
            SetHeight(Mutable(out));
            return;
        }
        SkipBlanks();
    }

    // Of "/...": whether a "." follows the first "/" (after blanks).
    [[gnu::noinline]] bool StartRoot(XPathExpr& path) const {
        path.start = XPathExpr::Start::Root;
        path.constant = true;
        std::size_t k = cur_ + 1;
        while (k < s_.size() && IsBlank(static_cast<unsigned char>(s_[k]))) ++k;
        return k < s_.size() && s_[k] == '.';
    }

    // "/." followed by "//." steps only: libxml2 hands such text to its
    // streaming pattern matcher, which answers the document node alone
    // (XPath selects every node). Not evaluated here.
    [[gnu::noinline]] void CheckOnlyDots(const XPathExpr& path) {
        bool onlyDots = !path.steps.empty();
        for (const auto& step : path.steps)
            onlyDots = onlyDots && step.axis == XPathAxis::DescendantOrSelf && step.test == XPathTest::Node &&
                       step.predicates.empty();
        if (onlyDots && s_.find_first_of("[(@:") == std::string::npos) notEvaluated = true;
    }

    // The operand of steps: "e/..." or "e//...". `e` becomes the path.
    [[gnu::noinline]] void StartOperandPath(XPathExprPtr& e) {
        auto path = std::make_shared<XPathExpr>();
        path->kind = XPathExpr::Kind::Path;
        path->start = XPathExpr::Start::Operand;
        path->constant = e->constant;
        path->operands.push_back(std::move(e));
        if (Next(1) == '/') {
            cur_ += 2;
            SkipBlanks();
            PushDescendantOrSelf(*path);
        }
        e = std::move(path);
    }

    // `primary` becomes a filter of it, its predicates to follow.
    [[gnu::noinline]] static void StartFilter(XPathExprPtr& primary, bool parenthesised) {
        auto filter = std::make_shared<XPathExpr>();
        filter->kind = XPathExpr::Kind::Filter;
        filter->sorted = parenthesised && !EndsInValue(*primary);
        // Predicates see their own context.
        filter->constant = primary->constant;
        filter->operands.push_back(std::move(primary));
        primary = std::move(filter);
    }

    // The parentheses are a level of nesting of their own.
    [[gnu::noinline]] static void InParentheses(XPathExprPtr& e) {
        if (e.use_count() != 1) e = std::make_shared<XPathExpr>(*e);
        XPathExpr& marked = Mutable(e);
        marked.inParentheses = true;
        if (++marked.height > kMaxHeight) throw ParseFailure{XmlPath::Reading::NotEvaluated};
    }

    [[gnu::noinline]] void Variable(XPathExprPtr& out) {
        ++cur_;
        std::string name = ParseNCName();
        if (!name.empty() && Cur() == ':') {
            ++cur_;
            name = ParseNCName();
        }
        if (name.empty()) Fail();
        SkipBlanks();
        failsWhenEvaluated = true;
        NewNode(out, XPathExpr::Kind::Literal);
    }

    // The step of "//": descendant-or-self::node().
    [[gnu::noinline]] static void PushDescendantOrSelf(XPathExpr& path) {
        XPathStep& step = path.steps.emplace_back();
        step.axis = XPathAxis::DescendantOrSelf;
        step.test = XPathTest::Node;
    }

    // libxml2's compiled form of `e` ends in a literal or a number ("1",
    // "'a'", "(1)/."): no sort follows it.
    static bool EndsInValue(const XPathExpr& expr) {
        const XPathExpr* e = &expr;
        while (e->kind == XPathExpr::Kind::Path && e->start == XPathExpr::Start::Operand && e->steps.empty())
            e = e->operands[0].get();
        return e->kind == XPathExpr::Kind::Literal || e->kind == XPathExpr::Kind::Number;
    }

    [[gnu::noinline]] void Number(XPathExprPtr& out) {
        double value = 0;
        bool ok = false;
        while (IsAsciiDigit(Cur())) {
            value = value * 10;
            value = value + static_cast<double>(Cur() - '0');
            ok = true;
            ++cur_;
        }
        if (Cur() == '.') {
            ++cur_;
            if (!IsAsciiDigit(Cur()) && !ok) Fail();
            int frac = 0;
            double fraction = 0;
            while (Cur() == '0') { ++frac; ++cur_; }
            const int max = frac + 20;
            while (IsAsciiDigit(Cur()) && frac < max) {
                fraction = fraction * 10 + (Cur() - '0');
                ++frac;
                ++cur_;
            }
            fraction /= std::pow(10.0, frac);
            value = value + fraction;
            while (IsAsciiDigit(Cur())) ++cur_;
        }
        if (Cur() == 'e' || Cur() == 'E') {
            ++cur_;
            bool negative = false;
            if (Cur() == '-') { negative = true; ++cur_; }
            else if (Cur() == '+') ++cur_;
            int exponent = 0;
            while (IsAsciiDigit(Cur())) {
                if (exponent < 1000000) exponent = exponent * 10 + (Cur() - '0');
                ++cur_;
            }
            if (negative) exponent = -exponent;
            value *= std::pow(10.0, static_cast<double>(exponent));
        }
        auto e = std::make_shared<XPathExpr>();
        e->kind = XPathExpr::Kind::Number;
        e->number = value;
        e->constant = true;
        out = std::move(e);
    }

    // A literal's text; libxml2 ends a literal at a control character
    // (other than tab, LF, CR), which fails.
    std::string LiteralText() {
        const char quote = static_cast<char>(Cur());
        ++cur_;
        const std::size_t begin = cur_;
        while (cur_ < s_.size() && s_[cur_] != quote) {
            const unsigned char b = static_cast<unsigned char>(s_[cur_]);
            if (b < 0x20 && b != 0x9 && b != 0xA && b != 0xD) Fail();
            ++cur_;
        }
        if (cur_ >= s_.size()) Fail();
        std::string text = s_.substr(begin, cur_ - begin);
        ++cur_;
        return text;
    }

    [[gnu::noinline]] void Literal(XPathExprPtr& out) {
        auto e = std::make_shared<XPathExpr>();
        e->kind = XPathExpr::Kind::Literal;
        e->text = LiteralText();
        e->constant = true;
        out = std::move(e);
    }

    static constexpr int kUnknownFunction = -1;
    static constexpr int kIdFunction = -2;

    // A function's name and "(": its index in kFunctions, or one of the
    // two above; `out` is its node, its arguments to follow.
    [[gnu::noinline]] int FunctionHead(XPathExprPtr& out) {
        std::string prefix;
        std::string name = ParseNCName();
        if (!name.empty() && Cur() == ':') {
            prefix = name;
            ++cur_;
            name = ParseNCName();
        }
        if (name.empty()) Fail();
        SkipBlanks();
        if (Cur() != '(') Fail();
        ++cur_;
        SkipBlanks();
        NewNode(out, XPathExpr::Kind::Function);
        if (!prefix.empty()) return kUnknownFunction;
        for (std::size_t i = 0; i < std::size(kFunctions); ++i)
            if (name == kFunctions[i].name) return static_cast<int>(i);
        return name == "id" ? kIdFunction : kUnknownFunction;
    }

    [[gnu::noinline]] void FunctionNode(int function, XPathExpr& e) {
        const std::vector<XPathExprPtr>& args = e.operands;
        if (function >= 0) {
            const auto& f = kFunctions[function];
            const int n = static_cast<int>(args.size());
            if (n < f.minArgs || (f.maxArgs >= 0 && n > f.maxArgs)) failsWhenEvaluated = true;
            e.function = f.function;
        } else if (function == kIdFunction) {
            notEvaluated = true;
        } else {
            failsWhenEvaluated = true;
        }
        bool constant = true;
        for (const auto& a : args) constant = constant && a->constant;
        switch (e.function) {
            case XPathFunction::Last:
            case XPathFunction::Position:
            case XPathFunction::Lang:
                constant = false;
                break;
            case XPathFunction::LocalName:
            case XPathFunction::NamespaceUri:
            case XPathFunction::Name:
            case XPathFunction::String:
            case XPathFunction::StringLength:
            case XPathFunction::NormalizeSpace:
            case XPathFunction::Number:
                if (args.empty()) constant = false;
                break;
            default:
                break;
        }
        e.constant = constant;
        SetHeight(e);
    }

    // RelativeLocationPath: steps, each with its predicates, separated by
    // "/" or "//".
    void Steps(XPathExpr& path) {
        SkipBlanks();
        if (Cur() == '/' && Next(1) == '/') {
            cur_ += 2;
            SkipBlanks();
            PushDescendantOrSelf(path);
        } else if (Cur() == '/') {
            ++cur_;
            SkipBlanks();
        }
        for (;;) {
            if (StepHead(path)) {
                SkipBlanks();
                while (Cur() == '[') {
                    ++cur_;
                    SkipBlanks();
                    Expr(NewSlot(path.steps.back().predicates));
                    if (Cur() != ']') Fail();
                    ++cur_;
                    SkipBlanks();
                }
                FindKey(path.steps.back());
            }
            SkipBlanks();
            if (Cur() != '/') break;
            if (Next(1) == '/') {
                cur_ += 2;
                SkipBlanks();
                PushDescendantOrSelf(path);
            } else {
                ++cur_;
                SkipBlanks();
            }
        }
    }

    static bool AxisNamed(const std::string& name, XPathAxis& axis, bool& isNamespace) {
        static const struct { const char* name; XPathAxis axis; } axes[] = {
            {"ancestor", XPathAxis::Ancestor}, {"ancestor-or-self", XPathAxis::AncestorOrSelf},
            {"attribute", XPathAxis::Attribute}, {"child", XPathAxis::Child},
            {"descendant", XPathAxis::Descendant}, {"descendant-or-self", XPathAxis::DescendantOrSelf},
            {"following", XPathAxis::Following}, {"following-sibling", XPathAxis::FollowingSibling},
            {"parent", XPathAxis::Parent}, {"preceding", XPathAxis::Preceding},
            {"preceding-sibling", XPathAxis::PrecedingSibling}, {"self", XPathAxis::Self},
        };
        isNamespace = name == "namespace";
        if (isNamespace) return true;
        for (const auto& a : axes) {
            if (name == a.name) {
                axis = a.axis;
                return true;
            }
        }
        return false;
    }

    // A step's axis and node test, the step appended to the path; false
    // for "." (no step), and for ".." (which takes no predicates).
    [[gnu::noinline]] bool StepHead(XPathExpr& path) {
        SkipBlanks();
        if (Cur() == '.' && Next(1) == '.') {
            cur_ += 2;
            SkipBlanks();
            XPathStep step;
            step.axis = XPathAxis::Parent;
            step.test = XPathTest::Node;
            path.steps.push_back(std::move(step));
            return false;
        }
        if (Cur() == '.') {
            ++cur_;
            SkipBlanks();
            return false;
        }
        XPathStep step;
        std::string name;
        bool haveName = false;
        bool namespaceAxis = false;
        if (Cur() == '*') {
            step.axis = XPathAxis::Child;
        } else {
            name = ParseNCName();
            if (!name.empty()) {
                haveName = true;
                XPathAxis axis = XPathAxis::Child;
                bool isNamespace = false;
                if (AxisNamed(name, axis, isNamespace)) {
                    SkipBlanks();
                    if (Cur() == ':' && Next(1) == ':') {
                        cur_ += 2;
                        haveName = false;
                        name.clear();
                        step.axis = axis;
                        namespaceAxis = isNamespace;
                    } else {
                        step.axis = XPathAxis::Child;
                    }
                } else {
                    step.axis = XPathAxis::Child;
                }
            } else if (Cur() == '@') {
                ++cur_;
                step.axis = XPathAxis::Attribute;
            } else {
                step.axis = XPathAxis::Child;
            }
        }
        NodeTest(step, haveName ? &name : nullptr);
        if (namespaceAxis) notEvaluated = true;
        if (step.unboundPrefix) path.unboundPrefix = true;
        path.steps.push_back(std::move(step));
        return true;
    }
    // ---- What the evaluator's access paths need to know of a step -------------

    enum class Type { NodeSet, Boolean, Number, String, Unknown };

    // The type of an expression's value, as far as the text tells it.
    // (Every walk of a tree below is a loop: a tree nested as deep as is
    // read takes no stack.)
    static Type TypeOf(const XPathExpr& expr) {
        using K = XPathExpr::Kind;
        const XPathExpr* e = &expr;
        // Under a filter, a value that is not a node-set is of no type known.
        bool filtered = false;
        for (;;) {
            if (e->kind == K::Filter) {
                filtered = true;
                e = e->operands[0].get();
                continue;
            }
            if (e->kind == K::Path && e->start == XPathExpr::Start::Operand && e->steps.empty()) {
                e = e->operands[0].get();
                continue;
            }
            break;
        }
        const Type type = OwnType(*e);
        return filtered && type != Type::NodeSet ? Type::Unknown : type;
    }

    static Type OwnType(const XPathExpr& e) {
        using K = XPathExpr::Kind;
        switch (e.kind) {
            case K::Or: case K::And: case K::Equal: case K::NotEqual: case K::Less:
            case K::LessOrEqual: case K::Greater: case K::GreaterOrEqual:
                return Type::Boolean;
            case K::Add: case K::Subtract: case K::Multiply: case K::Divide: case K::Modulo:
            case K::Negate: case K::ToNumber: case K::Number:
                return Type::Number;
            case K::Literal:
                return Type::String;
            case K::Union:
            case K::Path:
                return Type::NodeSet;
            case K::Filter:
                return Type::Unknown;
            case K::Function:
                switch (e.function) {
                    case XPathFunction::Last: case XPathFunction::Position: case XPathFunction::Count:
                    case XPathFunction::StringLength: case XPathFunction::Number: case XPathFunction::Sum:
                    case XPathFunction::Floor: case XPathFunction::Ceiling: case XPathFunction::Round:
                        return Type::Number;
                    case XPathFunction::Boolean: case XPathFunction::Not: case XPathFunction::True:
                    case XPathFunction::False: case XPathFunction::Lang: case XPathFunction::StartsWith:
                    case XPathFunction::Contains:
                        return Type::Boolean;
                    default:
                        return Type::String;
                }
        }
        return Type::Unknown;
    }

    // True when evaluating `e` in a predicate may fail (a node-set is
    // asked of a value that is not surely one, or a path has a step named
    // with a prefix bound to no namespace) somewhere in its tree.
    static bool MayFail(const XPathExpr& root) {
        NodeStack todo;
        todo.Push(&root);
        while (!todo.Empty()) {
            const XPathExpr& e = *todo.Pop();
            if (FailsItself(e)) return true;
            for (const auto& o : e.operands) todo.Push(o.get());
            for (const auto& p : e.predicates) todo.Push(p.get());
            for (const auto& step : e.steps)
                for (const auto& p : step.predicates) todo.Push(p.get());
        }
        return false;
    }

    static bool FailsItself(const XPathExpr& e) {
        using K = XPathExpr::Kind;
        switch (e.kind) {
            case K::Union:
                return TypeOf(*e.operands[0]) != Type::NodeSet || TypeOf(*e.operands[1]) != Type::NodeSet;
            case K::Filter:
                return TypeOf(*e.operands[0]) != Type::NodeSet;
            case K::Path:
                if (e.unboundPrefix) return true;
                return e.start == XPathExpr::Start::Operand && !e.steps.empty() &&
                       TypeOf(*e.operands[0]) != Type::NodeSet;
            case K::Function:
                switch (e.function) {
                    case XPathFunction::Count: case XPathFunction::Sum: case XPathFunction::LocalName:
                    case XPathFunction::NamespaceUri: case XPathFunction::Name:
                        return !e.operands.empty() && TypeOf(*e.operands[0]) != Type::NodeSet;
                    default:
                        return false;
                }
            default:
                return false;
        }
    }

    // position() or last() at the predicate's own level (not inside a
    // nested predicate, which has a context of its own).
    static bool UsesPosition(const XPathExpr& root) {
        NodeStack todo;
        todo.Push(&root);
        while (!todo.Empty()) {
            const XPathExpr& e = *todo.Pop();
            if (e.kind == XPathExpr::Kind::Function &&
                (e.function == XPathFunction::Position || e.function == XPathFunction::Last))
                return true;
            for (const auto& o : e.operands) todo.Push(o.get());
        }
        return false;
    }

    // "@A" alone.
    static const XPathStep* AttributeStep(const XPathExpr& e) {
        if (e.kind != XPathExpr::Kind::Path || e.start != XPathExpr::Start::Context || e.steps.size() != 1)
            return nullptr;
        const XPathStep& s = e.steps[0];
        if (s.axis != XPathAxis::Attribute || s.test != XPathTest::Name || s.xmlPrefix || !s.predicates.empty())
            return nullptr;
        return &s;
    }

    static bool KeyTerm(const XPathExpr& e, XPathStep::Key& key) {
        if (e.kind != XPathExpr::Kind::Equal) return false;
        for (int k = 0; k < 2; ++k) {
            const XPathStep* s = AttributeStep(*e.operands[k]);
            const XPathExprPtr& other = e.operands[1 - k];
            if (!s) continue;
            if (other->kind == XPathExpr::Kind::Literal) {
                key = XPathStep::Key{s->name, other->text, nullptr};
                return true;
            }
            // A context-free string or node-set, evaluated once.
            const Type type = TypeOf(*other);
            if (other->constant && (type == Type::String || type == Type::NodeSet) && !MayFail(*other)) {
                key = XPathStep::Key{s->name, {}, other};
                return true;
            }
        }
        return false;
    }

    // The terms of an "and", left to right.
    static void AndTerms(const XPathExpr& root, std::vector<const XPathExpr*>& terms) {
        NodeStack todo;
        todo.Push(&root);
        while (!todo.Empty()) {
            const XPathExpr* e = todo.Pop();
            if (e->kind == XPathExpr::Kind::And) {
                todo.Push(e->operands[1].get());
                todo.Push(e->operands[0].get());
            } else {
                terms.push_back(e);
            }
        }
    }

    // An "or" nested deeper than this in a predicate gives no keys (the
    // step is then not narrowed, which changes no answer): the search keeps
    // to a few frames of stack whatever the nesting.
    static constexpr int kMaxKeyNesting = 32;

    // The keys one of which every element passing `e` has: an "@A = 'v'"
    // term of an "and" (after terms that cannot fail), or the keys of both
    // sides of an "or".
    static bool Keys(const XPathExpr& e, std::vector<XPathStep::Key>& keys, int nesting = 0) {
        if (nesting > kMaxKeyNesting) return false;
        if (e.kind == XPathExpr::Kind::Or)
            return Keys(*e.operands[0], keys, nesting + 1) && Keys(*e.operands[1], keys, nesting + 1);
        std::vector<const XPathExpr*> terms;
        AndTerms(e, terms);
        for (const XPathExpr* term : terms) {
            XPathStep::Key key;
            if (KeyTerm(*term, key)) {
                keys.push_back(std::move(key));
                return true;
            }
            if (term->kind == XPathExpr::Kind::Or) {
                if (!MayFail(*term) && Keys(*term, keys, nesting + 1)) return true;
            }
            if (MayFail(*term)) return false;
        }
        return false;
    }

    static bool Free(const XPathExpr& predicate) {
        const Type type = TypeOf(predicate);
        return type != Type::Number && type != Type::Unknown && !UsesPosition(predicate);
    }

    // The key comes from the leading predicates that are free of positions
    // (they commute): the first one that has keys, after ones that cannot
    // fail.
    [[gnu::noinline]] static void FindKey(XPathStep& step) {
        if (step.predicates.empty()) return;
        step.firstPredicateFree = Free(*step.predicates.front());
        for (const auto& predicate : step.predicates) {
            if (!Free(*predicate)) return;
            std::vector<XPathStep::Key> keys;
            // A predicate that may fail is not narrowed: libxml2 evaluates
            // it wherever its positions let it, failing the whole path.
            if (!MayFail(*predicate) && Keys(*predicate, keys) && keys.size() <= 16) {
                step.hasKey = true;
                step.keys = std::move(keys);
                return;
            }
            if (MayFail(*predicate)) return;
        }
    }

    [[gnu::noinline]] void NodeTest(XPathStep& step, std::string* given) {
        SkipBlanks();
        if (!given && Cur() == '*') {
            ++cur_;
            step.test = XPathTest::All;
            return;
        }
        std::string name = given ? *given : ParseNCName();
        if (name.empty()) Fail();
        const bool blanks = IsBlank(Cur());
        SkipBlanks();
        if (Cur() == '(') {
            ++cur_;
            if (name == "comment") step.test = XPathTest::Comment;
            else if (name == "node") step.test = XPathTest::Node;
            else if (name == "processing-instruction") step.test = XPathTest::Pi;
            else if (name == "text") step.test = XPathTest::Text;
            else Fail();
            SkipBlanks();
            if (step.test == XPathTest::Pi && Cur() != ')') {
                if (Cur() != '\'' && Cur() != '"') Fail();
                step.name = LiteralText();
                step.hasName = true;
                SkipBlanks();
            }
            if (Cur() != ')') Fail();
            ++cur_;
            return;
        }
        step.test = XPathTest::Name;
        if (!blanks && Cur() == ':') {
            ++cur_;
            // Only the prefix "xml" is bound in the module's evaluations:
            // a step named with another fails when it is taken.
            step.xmlPrefix = true;
            step.unboundPrefix = name != "xml";
            if (Cur() == '*') {
                ++cur_;
                step.test = XPathTest::All;
                return;
            }
            name = ParseNCName();
            if (name.empty()) Fail();
        }
        step.name = std::move(name);
    }

    const std::string& s_;
    const platform::StackLimit stack_ = platform::StackLimit::OfThread();
    std::size_t cur_ = 0;
    std::size_t depth_ = 0;
    // The operators of the Expr levels being read, each waiting for its
    // right operand.
    std::vector<Pending> pending_;
};

// libxml2 evaluates its compiled form of a path by a recursion that gives
// up, failing the evaluation, 5,000 operations deep. Its compiled form
// chains what this tree holds side by side: the arguments of a function
// (the first one deepest), the steps of a path (the first one deepest), the
// predicates of a step or a filter (the first one deepest). A path whose
// chains are long enough for libxml2 to give up is not evaluated here: the
// depth below counts at least one for each operation libxml2 nests (and a
// little more), and a path counted this deep is refused, never answered
// otherwise than libxml2. Paths nested kMaxXPathNesting deep count about
// 1,000; real paths a few tens.
constexpr std::size_t kMaxCompiledDepth = 3000;

// The depth of `root` in libxml2's compiled form, as estimated above;
// counting stops at kMaxCompiledDepth. A walk with a list of its own (at
// most as long as the tree is high), not a recursion.
std::size_t CompiledDepth(const XPathExpr& root) {
    struct Frame {
        const XPathExpr* e;
        std::size_t depth;
        int phase = 0;  // operands, then a filter's predicates, then the steps' predicates
        std::size_t i = 0;
        std::size_t j = 0;
    };
    using K = XPathExpr::Kind;
    // The top, and the sort after an expression in parentheses.
    std::vector<Frame> stack{Frame{&root, 2 + (root.inParentheses ? 1u : 0u)}};
    std::size_t deepest = 0;
    while (!stack.empty()) {
        Frame& f = stack.back();
        const XPathExpr& e = *f.e;
        // The chain of a path's steps (the document or the context at its
        // end), or of a function's arguments or a filter's predicates.
        deepest = std::max(deepest, f.depth + e.steps.size() + e.operands.size() + e.predicates.size() + 1);
        if (deepest >= kMaxCompiledDepth) return deepest;
        const XPathExpr* child = nullptr;
        std::size_t offset = 0;
        if (f.phase == 0) {
            if (f.i == e.operands.size()) {
                f.phase = 1;
                f.i = 0;
                continue;
            }
            child = e.operands[f.i].get();
            if (e.kind == K::Function) offset = e.operands.size() - f.i + 2;  // the chain of arguments, a sort
            else if (e.kind == K::Filter) offset = e.predicates.size() + 2;
            else if (e.kind == K::Path) offset = e.steps.size() + 2;
            else offset = 1;
            ++f.i;
        } else if (f.phase == 1) {
            if (f.i == e.predicates.size()) {
                f.phase = 2;
                f.i = 0;
                continue;
            }
            child = e.predicates[f.i].get();
            offset = e.predicates.size() - f.i + 2;
            ++f.i;
        } else if (f.phase == 2 && f.i < e.steps.size()) {
            const std::vector<XPathExprPtr>& predicates = e.steps[f.i].predicates;
            if (f.j == predicates.size()) {
                ++f.i;
                f.j = 0;
                continue;
            }
            child = predicates[f.j].get();
            offset = (e.steps.size() - f.i) + (predicates.size() - f.j) + 2;
            ++f.j;
        } else {
            stack.pop_back();
            continue;
        }
        const std::size_t depth = f.depth + offset + (child->inParentheses ? 1 : 0);
        stack.push_back(Frame{child, depth});
    }
    return deepest;
}

}  // namespace

std::vector<XPathToken> ReadXPathTokens(std::u16string_view text) {
    // Text over the ceiling is one token that no reader of tokens takes
    // for a step, a predicate or a separator.
    if (text.size() > kMaxXPathTextUnits) return {XPathToken{XPathToken::Kind::Other, true, 0, text.size()}};
    const Utf8Text utf8 = ToUtf8(text);
    const std::string& s = utf8.bytes;
    std::vector<XPathToken> tokens;
    // The UTF-16 offset of byte `i`, counted on from the last one asked
    // (the offsets asked only grow): a character of four UTF-8 bytes is a
    // surrogate pair, any other one unit (a lone surrogate was written as
    // U+FFFD, of three bytes).
    std::size_t counted = 0;
    std::size_t units = 0;
    const auto offset = [&](std::size_t i) {
        for (; counted < i; ++counted) {
            const unsigned char b = static_cast<unsigned char>(s[counted]);
            if ((b & 0xC0) != 0x80) units += b >= 0xF0 ? 2 : 1;
        }
        return units;
    };
    std::size_t i = 0;
    while (true) {
        while (i < s.size() && IsBlank(static_cast<unsigned char>(s[i]))) ++i;
        if (i >= s.size()) break;
        std::size_t end = i;
        bool closed = true;
        const XPathToken::Kind kind = LexAt(s, i, end, closed);
        const std::size_t begin = offset(i);
        tokens.push_back(XPathToken{kind, closed, begin, offset(end)});
        i = end;
    }
    return tokens;
}

namespace {
std::atomic<XmlPath::ReadObserver> readObserver{nullptr};
}  // namespace

void XmlPath::ObserveReads(ReadObserver observer) { readObserver.store(observer, std::memory_order_relaxed); }

XmlPath XmlPath::Read(std::u16string_view text) {
    if (const ReadObserver observer = readObserver.load(std::memory_order_relaxed)) observer(text);
    XmlPath path;
    path.length_ = text.size();
    {
        std::size_t first = 0;
        while (first < text.size() && IsBlank(text[first])) ++first;
        if (first < text.size()) {
            const char16_t c = text[first];
            path.startsWithStep_ = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_' ||
                                   c == u'.' || c == u'@' || c == u'*';
        }
        std::size_t last = text.size();
        while (last > 0 && IsBlank(text[last - 1])) --last;
        path.endsWithSlash_ = last > 0 && text[last - 1] == u'/';
    }
    // Longer text is refused before anything is made of it: refused, not
    // read as selecting nothing, so that it never counts as a path that
    // selects nothing.
    if (text.size() > kMaxXPathTextUnits) {
        path.reading_ = Reading::NotEvaluated;
        return path;
    }
    const Utf8Text utf8 = ToUtf8(text);
    if (!utf8.valid) {
        path.reading_ = Reading::NotXPath;
        return path;
    }
    const platform::StackMark stack;
    Parser parser(utf8.bytes);
    try {
        XPathExprPtr root = parser.ReadWhole();
        if (parser.notEvaluated) {
            path.reading_ = Reading::NotEvaluated;
        } else if (parser.failsWhenEvaluated) {
            path.reading_ = Reading::NotXPath;
        } else if (CompiledDepth(*root) >= kMaxCompiledDepth) {
            path.reading_ = Reading::NotEvaluated;
        } else {
            path.reading_ = Reading::Read;
            path.root_ = std::move(root);
        }
    } catch (const ParseFailure& failure) {
        path.reading_ = failure.reading;
    }
    return path;
}

std::optional<XmlPath> XmlPath::Join(const XmlPath& parent, const XmlPath& relative) {
    using K = XPathExpr::Kind;
    if (parent.reading_ != Reading::Read || relative.reading_ != Reading::Read) return std::nullopt;
    const XPathExpr& p = *parent.root_;
    const XPathExpr& r = *relative.root_;
    // "/" alone, or text ending in "/", would join into "//"; a relative
    // text that starts otherwise than a step is not read as one after "/";
    // parentheses are not part of a location path.
    if (p.kind != K::Path || p.start != XPathExpr::Start::Root || p.inParentheses || p.steps.empty() ||
        parent.endsWithSlash_)
        return std::nullopt;
    if (r.kind != K::Path || r.start != XPathExpr::Start::Context || r.inParentheses || r.steps.empty() ||
        !relative.startsWithStep_)
        return std::nullopt;
    const std::size_t length = parent.length_ + 1 + relative.length_;
    if (length > kMaxXPathTextUnits) return std::nullopt;

    auto joined = std::make_shared<XPathExpr>();
    joined->kind = K::Path;
    joined->start = XPathExpr::Start::Root;
    joined->constant = true;
    joined->unboundPrefix = p.unboundPrefix || r.unboundPrefix;
    joined->steps.reserve(p.steps.size() + r.steps.size());
    joined->steps.insert(joined->steps.end(), p.steps.begin(), p.steps.end());
    joined->steps.insert(joined->steps.end(), r.steps.begin(), r.steps.end());
    // Steps of "//." only are read otherwise (see CheckOnlyDots): left to
    // the reading of the text.
    bool onlyDescendantNodes = true;
    std::size_t height = 0;
    for (const XPathStep& step : joined->steps) {
        onlyDescendantNodes = onlyDescendantNodes && step.axis == XPathAxis::DescendantOrSelf &&
                              step.test == XPathTest::Node && step.predicates.empty();
        for (const auto& predicate : step.predicates) height = std::max(height, predicate->height);
    }
    if (onlyDescendantNodes) return std::nullopt;
    joined->height = height + 1;
    if (joined->height > kMaxXPathNesting + 1) return std::nullopt;
    // libxml2's chains grow with the steps: the whole is counted again.
    if (CompiledDepth(*joined) >= kMaxCompiledDepth) return std::nullopt;

    XmlPath path;
    path.reading_ = Reading::Read;
    path.length_ = length;
    path.startsWithStep_ = false;
    path.endsWithSlash_ = relative.endsWithSlash_;
    path.root_ = std::move(joined);
    return path;
}

}  // namespace capsdb
