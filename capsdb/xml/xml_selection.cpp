#include "capsdb/xml/xml_selection.h"

#include <limits>

namespace capsdb {

std::optional<std::vector<XmlElement>> XmlDocumentHolder::SelectIndexed(std::u16string_view) const {
    return std::nullopt;
}

std::vector<XmlElement> SelectXmlElements(const XmlDocumentHolder& holder, std::u16string xpath) {
    const XmlDocument* document = holder.GetXmlDocument();
    if (document == nullptr) return {};
    try {
        if (std::optional<std::vector<XmlElement>> indexed = holder.SelectIndexed(xpath))
            return std::move(*indexed);
        return document->SelectElements(xpath);
    } catch (...) {
        return {};
    }
}

namespace {

// The tokens of an XPath expression, as far as the operand check needs them.
enum class Token {
    Literal,    // '...' or "..."
    Number,     // digits, with a "." among them
    Name,       // a name test, function name or axis name (a QName, "*" as a wildcard)
    At,         // @
    Open,       // (
    Close,      // )
    OpenBracket,
    CloseBracket,
    Path,       // / and //
    Union,      // |
    Axis,       // ::
    Compare,    // = != < <= > >=
    Arithmetic, // + - * div mod
    Logic,      // and or
    Other,      // , . .. $ and anything else
};

bool IsNameStart(char16_t unit) {
    return (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z') || unit == u'_' ||
           unit >= 0x80;
}

bool IsNameUnit(char16_t unit) {
    return IsNameStart(unit) || (unit >= u'0' && unit <= u'9') || unit == u'-' || unit == u'.' ||
           unit == u':';
}

bool IsDigit(char16_t unit) { return unit >= u'0' && unit <= u'9'; }

struct Lexeme {
    Token token;
    std::u16string_view text;
};

// XPath's rule: after a token that can end an operand, "*" multiplies and
// "and", "or", "div", "mod" are operators; elsewhere they are name tests.
bool EndsOperand(const Lexeme& lexeme) {
    switch (lexeme.token) {
        case Token::Literal:
        case Token::Number:
        case Token::Name:
        case Token::Close:
        case Token::CloseBracket:
            return true;
        case Token::Other:
            return lexeme.text == u"." || lexeme.text == u"..";
        default:
            return false;
    }
}

// The expression's tokens; false for a literal that is not closed.
bool Tokenize(std::u16string_view text, std::vector<Lexeme>& lexemes) {
    std::size_t i = 0;
    while (i < text.size()) {
        const char16_t unit = text[i];
        const std::size_t start = i;
        Token token = Token::Other;
        if (unit == u' ' || unit == u'\t' || unit == u'\n' || unit == u'\r') {
            ++i;
            continue;
        }
        if (unit == u'\'' || unit == u'"') {
            const std::size_t end = text.find(unit, i + 1);
            if (end == std::u16string_view::npos) return false;
            i = end + 1;
            token = Token::Literal;
        } else if (IsDigit(unit) || (unit == u'.' && i + 1 < text.size() && IsDigit(text[i + 1]))) {
            while (i < text.size() && (IsDigit(text[i]) || text[i] == u'.')) ++i;
            token = Token::Number;
        } else if (IsNameStart(unit)) {
            while (i < text.size() && IsNameUnit(text[i])) {
                // "::" ends an axis name.
                if (text[i] == u':' && i + 1 < text.size() && text[i + 1] == u':') break;
                ++i;
            }
            const std::u16string_view name = text.substr(start, i - start);
            token = Token::Name;
            if (!lexemes.empty() && EndsOperand(lexemes.back())) {
                if (name == u"and" || name == u"or") token = Token::Logic;
                if (name == u"div" || name == u"mod") token = Token::Arithmetic;
            }
        } else if (unit == u'*') {
            ++i;
            token = !lexemes.empty() && EndsOperand(lexemes.back()) ? Token::Arithmetic : Token::Name;
        } else if (unit == u'/') {
            i += i + 1 < text.size() && text[i + 1] == u'/' ? 2 : 1;
            token = Token::Path;
        } else if (unit == u':' && i + 1 < text.size() && text[i + 1] == u':') {
            i += 2;
            token = Token::Axis;
        } else if (unit == u'=' || unit == u'<' || unit == u'>' || unit == u'!') {
            ++i;
            if (i < text.size() && text[i] == u'=') ++i;
            token = unit == u'!' && i == start + 1 ? Token::Other : Token::Compare;
        } else if (unit == u'.') {
            i += i + 1 < text.size() && text[i + 1] == u'.' ? 2 : 1;
        } else {
            ++i;
            switch (unit) {
                case u'@': token = Token::At; break;
                case u'(': token = Token::Open; break;
                case u')': token = Token::Close; break;
                case u'[': token = Token::OpenBracket; break;
                case u']': token = Token::CloseBracket; break;
                case u'|': token = Token::Union; break;
                case u'+': token = Token::Arithmetic; break;
                case u'-': token = Token::Arithmetic; break;
                default: break;
            }
        }
        lexemes.push_back({token, text.substr(start, i - start)});
    }
    return true;
}

// Whether the name before "(" calls a function whose value is no node-set.
// The node tests that look like calls, and id(), give node-sets.
bool CallsValueFunction(std::u16string_view name) {
    return name != u"id" && name != u"node" && name != u"text" && name != u"comment" &&
           name != u"processing-instruction" && name.find(u':') == std::u16string_view::npos;
}

bool IsNodeType(std::u16string_view name) {
    return name == u"node" || name == u"text" || name == u"comment" ||
           name == u"processing-instruction";
}

// What an operand gives, as far as counting its conversions needs it.
enum class OperandKind {
    NodeSet,           // a node-set (or a value of unknown type)
    Value,             // a string, number or boolean
    ContextAttribute,  // @name or @* of the context node
};

struct Operand {
    std::u16string text;  // the operand as it is to be evaluated
    OperandKind kind;
    std::size_t begin;    // its place in the source expression
    std::size_t end;
    bool absolute = false;  // an absolute location path, or a union of them
};

// Reads an XPath 1.0 expression from its tokens, following the grammar's
// precedence (or, and, equality, relational, additive, multiplicative,
// unary minus, union, paths and filters), and writes it out again with its
// comparisons and the attribute operands of its arithmetic taken through
// the counting functions. Everything else is written as it stands.
class CountingWriter {
public:
    CountingWriter(std::u16string_view source, const std::vector<Lexeme>& lexemes,
                   std::vector<std::u16string>* hoisted)
        : source_(source), lexemes_(lexemes), hoisted_(hoisted) {
        // An expression that names variables of its own is written without
        // any, so that none of its names can reach a path evaluated once.
        for (const Lexeme& lexeme : lexemes_) {
            if (lexeme.token == Token::Other && lexeme.text == u"$") hoisted_ = nullptr;
        }
    }

    bool Write(std::u16string& out) {
        if (lexemes_.empty()) return false;
        Operand expression = Expr();
        if (failed_ || at_ != lexemes_.size()) return false;
        out = std::move(expression.text);
        return true;
    }

private:
    // Nesting deeper than real paths ever go is not read: the reader
    // recurses once for each level.
    static constexpr std::size_t kMaxDepth = 256;

    std::size_t Begin(std::size_t i) const {
        return static_cast<std::size_t>(lexemes_[i].text.data() - source_.data());
    }
    std::size_t End(std::size_t i) const { return Begin(i) + lexemes_[i].text.size(); }
    // The end of what has been read.
    std::size_t Done() const { return at_ == 0 ? 0 : End(at_ - 1); }
    std::u16string_view Source(std::size_t begin, std::size_t end) const {
        return source_.substr(begin, end - begin);
    }

    bool Is(Token token, std::u16string_view text = {}, std::size_t ahead = 0) const {
        const std::size_t i = at_ + ahead;
        return i < lexemes_.size() && lexemes_[i].token == token &&
               (text.empty() || lexemes_[i].text == text);
    }
    bool Take(Token token, std::u16string_view text = {}) {
        if (!Is(token, text)) return false;
        ++at_;
        return true;
    }
    Operand Fail() {
        failed_ = true;
        at_ = lexemes_.size();
        return {{}, OperandKind::Value, 0, 0};
    }

    // An operand written with the operands read within it replaced by
    // their written form.
    struct Builder {
        const CountingWriter& writer;
        std::u16string text;
        std::size_t copied;

        void Put(const Operand& inner) {
            if (writer.failed_) return;
            text += writer.Source(copied, inner.begin);
            text += inner.text;
            copied = inner.end;
        }
        Operand Finish(OperandKind kind, std::size_t begin, bool absolute = false) {
            text += writer.Source(copied, writer.Done());
            return {std::move(text), kind, begin, writer.Done(), absolute};
        }
    };

    Operand Expr() {
        if (++depth_ > kMaxDepth) return Fail();
        Operand expression = Or();
        --depth_;
        return expression;
    }

    // Operators whose operands are written as they stand.
    template <Operand (CountingWriter::*Next)()>
    Operand Logic(std::u16string_view name) {
        Operand left = (this->*Next)();
        while (!failed_ && Is(Token::Logic, name)) {
            ++at_;
            const Operand right = (this->*Next)();
            Builder joined{*this, {}, left.begin};
            joined.Put(left);
            joined.Put(right);
            left = joined.Finish(OperandKind::Value, left.begin);
        }
        return left;
    }
    Operand Or() { return Logic<&CountingWriter::And>(u"or"); }
    Operand And() { return Logic<&CountingWriter::Equality>(u"and"); }

    // Within a predicate, an absolute path that a comparison takes gives the
    // same node-set for every node the predicate is tried on: it is
    // evaluated once, before the expression, and read as a variable.
    void Hoist(Operand& operand) {
        if (hoisted_ == nullptr || predicates_ == 0 || !operand.absolute || failed_) return;
        const std::string name = CountedPathVariable(hoisted_->size());
        hoisted_->push_back(std::move(operand.text));
        operand.text = u"$" + std::u16string(name.begin(), name.end());
        operand.absolute = false;
    }

    static std::u16string FunctionText(XPathCounted function) {
        const char* name = CountedFunctionName(function);
        return std::u16string(name, name + std::char_traits<char>::length(name));
    }

    // The counting function called with the two operands.
    static std::u16string CallText(XPathCounted function, const Operand& left,
                                   const Operand& right) {
        return FunctionText(function) + u"(" + left.text + u", " + right.text + u")";
    }

    // A comparison through its counting function.
    Operand Counted(XPathCounted function, Operand left, Operand right) {
        Hoist(left);
        Hoist(right);
        return {CallText(function, left, right), OperandKind::Value, left.begin, right.end};
    }

    Operand Equality() {
        Operand left = Relational();
        while (!failed_ && Is(Token::Compare) &&
               (lexemes_[at_].text == u"=" || lexemes_[at_].text == u"!=")) {
            const bool equal = lexemes_[at_++].text == u"=";
            const Operand right = Relational();
            left = Counted(equal ? XPathCounted::Equal : XPathCounted::NotEqual, left, right);
        }
        return left;
    }

    Operand Relational() {
        Operand left = Additive();
        while (!failed_ && Is(Token::Compare) && lexemes_[at_].text != u"=" &&
               lexemes_[at_].text != u"!=") {
            const std::u16string_view op = lexemes_[at_++].text;
            const XPathCounted function = op == u"<"    ? XPathCounted::Less
                                          : op == u"<=" ? XPathCounted::LessOrEqual
                                          : op == u">"  ? XPathCounted::Greater
                                                        : XPathCounted::GreaterOrEqual;
            const Operand right = Additive();
            left = Counted(function, left, right);
        }
        return left;
    }

    // An operand of arithmetic: a node-set would be taken as the number of
    // its first node's text, which is refused; an attribute of the context
    // node is taken through the counting function.
    Operand Number(Operand operand) {
        if (operand.kind == OperandKind::NodeSet) return Fail();
        if (operand.kind == OperandKind::ContextAttribute) {
            operand.text = FunctionText(XPathCounted::AttributeText) + u"(" + operand.text + u")";
            operand.kind = OperandKind::Value;
        }
        return operand;
    }

    template <Operand (CountingWriter::*Next)(), bool Multiplicative>
    Operand Arithmetic() {
        Operand left = (this->*Next)();
        while (!failed_ && Is(Token::Arithmetic) &&
               (Multiplicative == (lexemes_[at_].text != u"+" && lexemes_[at_].text != u"-"))) {
            ++at_;
            const Operand right = Number((this->*Next)());
            left = Number(std::move(left));
            if (failed_) break;
            Builder joined{*this, {}, left.begin};
            joined.Put(left);
            joined.Put(right);
            left = joined.Finish(OperandKind::Value, left.begin);
        }
        return left;
    }
    Operand Additive() { return Arithmetic<&CountingWriter::Multiplicative, false>(); }
    Operand Multiplicative() { return Arithmetic<&CountingWriter::Unary, true>(); }

    Operand Unary() {
        if (!Is(Token::Arithmetic, u"-")) return Union();
        const std::size_t begin = Begin(at_++);
        if (++depth_ > kMaxDepth) return Fail();
        const Operand operand = Number(Unary());
        --depth_;
        Builder negated{*this, {}, begin};
        negated.Put(operand);
        return negated.Finish(OperandKind::Value, begin);
    }

    // A union through its counting function, which is charged the product
    // of its operands' sizes before the library merges them.
    Operand Union() {
        Operand left = PathExpr();
        while (!failed_ && Take(Token::Union)) {
            const Operand right = PathExpr();
            if (failed_) break;
            left = {CallText(XPathCounted::Union, left, right), OperandKind::NodeSet, left.begin,
                    right.end, left.absolute && right.absolute};
        }
        return left;
    }

    bool StartsStep() const {
        if (Is(Token::At) || Is(Token::Other, u".") || Is(Token::Other, u"..")) return true;
        if (!Is(Token::Name)) return false;
        // A name before "(" calls a function, unless it names a node type.
        return !Is(Token::Open, {}, 1) || IsNodeType(lexemes_[at_].text);
    }

    Operand PathExpr() {
        if (at_ >= lexemes_.size()) return Fail();
        const std::size_t begin = Begin(at_);
        Builder path{*this, {}, begin};
        if (Is(Token::Path)) {
            // "/" alone selects the document node; each path starts from it.
            const bool root = lexemes_[at_].text == u"/";
            if (root) ++at_;
            if (!(root && !StartsStep())) RelativePath(path, true, !root);
            return path.Finish(OperandKind::NodeSet, begin, true);
        }
        if (StartsStep()) {
            const bool attribute = Is(Token::At) && Is(Token::Name, {}, 1);
            const std::size_t first = at_;
            RelativePath(path, true, false);
            // One attribute step of the context node, with no predicate.
            const bool contextAttribute = attribute && at_ == first + 2;
            return path.Finish(contextAttribute ? OperandKind::ContextAttribute
                                                : OperandKind::NodeSet,
                               begin);
        }
        OperandKind kind = Primary(path);
        while (!failed_ && Is(Token::OpenBracket)) {
            Predicate(path);
            kind = OperandKind::NodeSet;
        }
        if (!failed_ && Is(Token::Path)) {
            RelativePath(path, false, false);
            kind = OperandKind::NodeSet;
        }
        return path.Finish(kind, begin);
    }

    // What a location step is, as its cost needs it: its axis, its node
    // test and whether it takes at most one node from each context node.
    struct StepShape {
        std::u16string_view axis;  // the axis name
        std::u16string_view test;  // an element name, "*", or empty for any node
        bool predicates = false;
        bool positional = false;  // a predicate that is a number ("[1]")
    };

    StepShape PeekStep() const {
        StepShape shape{u"child", {}};
        std::size_t i = at_;
        const auto is = [&](std::size_t k, Token token, std::u16string_view text = {}) {
            return k < lexemes_.size() && lexemes_[k].token == token &&
                   (text.empty() || lexemes_[k].text == text);
        };
        if (is(i, Token::Other, u".")) return {u"self", {}};
        if (is(i, Token::Other, u"..")) return {u"parent", {}};
        if (is(i, Token::At)) {
            shape.axis = u"attribute";
            ++i;
        } else if (is(i, Token::Name) && is(i + 1, Token::Axis)) {
            shape.axis = lexemes_[i].text;
            i += 2;
        }
        if (!is(i, Token::Name)) return shape;
        const std::u16string_view name = lexemes_[i++].text;
        if (IsNodeType(name) && is(i, Token::Open)) {
            ++i;
            if (is(i, Token::Literal)) ++i;
            if (is(i, Token::Close)) ++i;
        } else if (name.ends_with(u':') && is(i, Token::Arithmetic, u"*")) {
            ++i;
        } else if (name.find(u':') == std::u16string_view::npos) {
            shape.test = name;
        }
        while (is(i, Token::OpenBracket)) {
            shape.predicates = true;
            if (is(i + 1, Token::Number) && is(i + 2, Token::CloseBracket)) shape.positional = true;
            std::size_t open = 0;
            for (; i < lexemes_.size(); ++i) {
                if (lexemes_[i].token == Token::OpenBracket) ++open;
                if (lexemes_[i].token == Token::CloseBracket && --open == 0) break;
            }
            ++i;
        }
        return shape;
    }

    // Whether the library merges what a step along the axis gives from each
    // of several context nodes with a check of each new node against each
    // node it holds (every axis but child, attribute, namespace and self).
    static bool MergesWithCheck(std::u16string_view axis) {
        return axis != u"child" && axis != u"attribute" && axis != u"namespace" && axis != u"self";
    }

    // Writes what the path has read so far, up to `end`, as the context of
    // a step along `axis` counted by the step-counting function.
    void CountSteps(Builder& path, std::size_t end, std::u16string_view axis,
                    std::u16string_view test, bool positional, std::u16string_view suffix = {}) {
        path.text += Source(path.copied, end);
        path.copied = end;
        std::u16string text = FunctionText(XPathCounted::Steps);
        text += u"(";
        text += path.text;
        text += suffix;
        text += u", '";
        text += axis;
        text += u"', '";
        text += test;
        text += positional ? u"', 1)" : u"', 0)";
        path.text = std::move(text);
    }

    // The steps of a path. `single`: the first step is taken from one node
    // (the document node or the context node), else from a node-set read
    // before. `leading`: the path starts with "//". Each step along an axis
    // whose results the library merges with a duplicate check, from a
    // context that may hold several nodes, is taken from the step-counting
    // function, which charges that merge before the step.
    void RelativePath(Builder& path, bool single, bool leading) {
        bool first = true;
        while (!failed_) {
            std::size_t separator = lexemes_.size();
            bool descendants = leading && first;
            if (!first || !single) {
                if (!Is(Token::Path)) break;
                separator = at_;
                descendants = lexemes_[at_++].text == u"//";
            } else if (leading) {
                separator = at_++;
            }
            const StepShape step = PeekStep();
            if (descendants) {
                // "//" is descendant-or-self::node() before the step; the
                // library takes the two as one step along the descendant
                // (or descendant-or-self) axis when the step has no
                // predicate and goes along the child or descendant (or self
                // or descendant-or-self) axis.
                const bool joined = !step.predicates &&
                                    (step.axis == u"child" || step.axis == u"descendant" ||
                                     step.axis == u"self" || step.axis == u"descendant-or-self");
                if (joined) {
                    if (!single) {
                        const bool self = step.axis == u"self" || step.axis == u"descendant-or-self";
                        CountSteps(path, Begin(separator),
                                   self ? u"descendant-or-self" : u"descendant", step.test, false);
                    }
                } else {
                    if (!single) CountSteps(path, Begin(separator), u"descendant-or-self", {}, false);
                    if (MergesWithCheck(step.axis)) {
                        // The step's context is every node below: "//" is
                        // written out within the function's argument.
                        CountSteps(path, Begin(separator), step.axis, step.test, step.positional,
                                   u"/descendant-or-self::node()");
                        path.text += u"/";
                        path.copied = End(separator);
                    }
                }
                single = false;
            } else if (!single && MergesWithCheck(step.axis)) {
                CountSteps(path, Begin(separator), step.axis, step.test, step.positional);
            }
            Step(path);
            single = single && (step.axis == u"self" || step.axis == u"parent");
            first = false;
        }
    }
    void Step(Builder& path) {
        if (Take(Token::Other, u".") || Take(Token::Other, u"..")) return;
        if (!Take(Token::At) && Is(Token::Name) && Is(Token::Axis, {}, 1)) at_ += 2;
        if (!Is(Token::Name)) {
            Fail();
            return;
        }
        const std::u16string_view name = lexemes_[at_++].text;
        if (IsNodeType(name) && Take(Token::Open)) {
            Take(Token::Literal);
            if (!Take(Token::Close)) Fail();
        } else if (name.ends_with(u':') && Is(Token::Arithmetic, u"*")) {
            ++at_;  // prefix:*
        }
        while (!failed_ && Is(Token::OpenBracket)) Predicate(path);
    }

    void Predicate(Builder& path) {
        ++at_;
        ++predicates_;
        path.Put(Expr());
        --predicates_;
        if (!Take(Token::CloseBracket)) Fail();
    }

    OperandKind Primary(Builder& path) {
        if (Take(Token::Literal) || Take(Token::Number)) return OperandKind::Value;
        if (Take(Token::Open)) {
            const Operand inner = Expr();
            path.Put(inner);
            if (!Take(Token::Close)) Fail();
            return inner.kind;
        }
        if (Is(Token::Other, u"$") && Is(Token::Name, {}, 1)) {
            at_ += 2;
            return OperandKind::NodeSet;  // of a type nothing here knows
        }
        if (Is(Token::Name) && Is(Token::Open, {}, 1)) {
            const std::u16string_view name = lexemes_[at_].text;
            at_ += 2;
            if (!Take(Token::Close)) {
                do {
                    path.Put(Expr());
                } while (!failed_ && Take(Token::Other, u","));
                if (!Take(Token::Close)) Fail();
            }
            return CallsValueFunction(name) ? OperandKind::Value : OperandKind::NodeSet;
        }
        Fail();
        return OperandKind::Value;
    }

    std::u16string_view source_;
    const std::vector<Lexeme>& lexemes_;
    std::vector<std::u16string>* hoisted_;
    std::size_t at_ = 0;
    std::size_t depth_ = 0;
    std::size_t predicates_ = 0;  // the predicates open where the reader is
    bool failed_ = false;
};

}  // namespace

const char* CountedFunctionName(XPathCounted function) {
    switch (function) {
        case XPathCounted::AttributeText: return "counted-attribute-text";
        case XPathCounted::Equal: return "counted-equal";
        case XPathCounted::NotEqual: return "counted-not-equal";
        case XPathCounted::Less: return "counted-less";
        case XPathCounted::LessOrEqual: return "counted-less-or-equal";
        case XPathCounted::Greater: return "counted-greater";
        case XPathCounted::GreaterOrEqual: return "counted-greater-or-equal";
        case XPathCounted::Union: return "counted-union";
        case XPathCounted::Steps: return "counted-steps";
    }
    return "";
}

std::string CountedPathVariable(std::size_t index) {
    return "counted-path-" + std::to_string(index + 1);
}

bool CountableXPath(std::u16string_view xpath, std::u16string* counted,
                    std::vector<std::u16string>* hoisted) {
    std::vector<Lexeme> lexemes;
    if (!Tokenize(xpath, lexemes)) return false;
    std::u16string written;
    std::vector<std::u16string> paths;
    if (!CountingWriter(xpath, lexemes, hoisted != nullptr ? &paths : nullptr).Write(written))
        return false;
    if (counted != nullptr) *counted = std::move(written);
    if (hoisted != nullptr) *hoisted = std::move(paths);
    return true;
}

std::size_t LastStepSeparator(std::u16string_view xpath) {
    // The tokens read before a literal that is not closed are kept: nothing
    // after its quote counts.
    std::vector<Lexeme> lexemes;
    Tokenize(xpath, lexemes);
    std::size_t open = 0;
    std::size_t separator = std::u16string_view::npos;
    for (const Lexeme& lexeme : lexemes) {
        switch (lexeme.token) {
            case Token::Open:
            case Token::OpenBracket:
                ++open;
                break;
            case Token::Close:
            case Token::CloseBracket:
                if (open > 0) --open;
                break;
            case Token::Path:
                if (open == 0)
                    separator = static_cast<std::size_t>(lexeme.text.data() - xpath.data()) +
                                lexeme.text.size() - 1;
                break;
            default:
                break;
        }
    }
    return separator;
}

bool ReadsOnlyItsOwnChildren(std::u16string_view step) {
    std::vector<Lexeme> lexemes;
    if (!Tokenize(step, lexemes) || lexemes.empty()) return false;
    const auto isCall = [&](std::size_t i) {
        return i + 1 < lexemes.size() && lexemes[i + 1].token == Token::Open;
    };
    const auto prefixed = [](const Lexeme& lexeme) {
        return lexeme.text.find(u':') != std::u16string_view::npos;
    };
    // The name test: a name (not a node type or a function) or "*".
    const Lexeme& test = lexemes.front();
    if (test.token != Token::Name || prefixed(test) || isCall(0)) return false;
    std::size_t open = 0;
    for (std::size_t i = 1; i < lexemes.size(); ++i) {
        const Lexeme& lexeme = lexemes[i];
        // Between predicates only the next predicate may start.
        if (open == 0 && lexeme.token != Token::OpenBracket) return false;
        switch (lexeme.token) {
            case Token::OpenBracket:
                ++open;
                break;
            case Token::CloseBracket:
                --open;
                break;
            case Token::Path:
            case Token::Axis:
                return false;
            case Token::Name:
                if (prefixed(lexeme) || (lexeme.text == u"id" && isCall(i))) return false;
                break;
            case Token::Other:
                if (lexeme.text == u".." || lexeme.text == u"$") return false;
                break;
            default:
                break;
        }
    }
    return open == 0;
}

bool XPathReader::Skip(std::u16string_view text) {
    if (!rest_.starts_with(text)) return false;
    rest_.remove_prefix(text.size());
    return true;
}

bool XPathReader::SkipSteps(std::initializer_list<std::u16string_view> elements) {
    std::u16string_view rest = rest_;
    for (std::u16string_view element : elements) {
        if (!rest.starts_with(u'/')) return false;
        rest.remove_prefix(1);
        if (!rest.starts_with(element)) return false;
        rest.remove_prefix(element.size());
    }
    rest_ = rest;
    return true;
}

bool XPathReader::SkipPredicate(std::u16string_view attribute, std::u16string& value) {
    return Skip(u"[@") && Skip(attribute) && Skip(u"=") && ReadLiteral(value) && Skip(u"]");
}

bool XPathReader::SkipPosition(std::size_t& position) {
    std::u16string_view rest = rest_;
    if (!rest.starts_with(u'[')) return false;
    rest.remove_prefix(1);
    // No leading zero: the counters never write one, and the index need not
    // read numbers in every form the grammar allows.
    if (rest.empty() || rest.front() < u'1' || rest.front() > u'9') return false;
    constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
    std::size_t number = 0;
    while (!rest.empty() && rest.front() >= u'0' && rest.front() <= u'9') {
        const std::size_t digit = static_cast<std::size_t>(rest.front() - u'0');
        number = number > (kMax - digit) / 10 ? kMax : number * 10 + digit;
        rest.remove_prefix(1);
    }
    if (!rest.starts_with(u']')) return false;
    rest.remove_prefix(1);
    rest_ = rest;
    position = number;
    return true;
}

bool XPathReader::SkipBlanks() {
    const std::size_t before = rest_.size();
    while (!rest_.empty() && (rest_.front() == u' ' || rest_.front() == u'\t' ||
                              rest_.front() == u'\n' || rest_.front() == u'\r'))
        rest_.remove_prefix(1);
    return rest_.size() != before;
}

bool XPathReader::ReadName(std::u16string& name) {
    const auto isStart = [](char16_t unit) {
        return (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z') || unit == u'_';
    };
    const auto isUnit = [&isStart](char16_t unit) {
        return isStart(unit) || (unit >= u'0' && unit <= u'9') || unit == u'-' || unit == u'.';
    };
    if (rest_.empty() || !isStart(rest_.front())) return false;
    std::size_t length = 1;
    while (length < rest_.size() && isUnit(rest_[length])) ++length;
    name.assign(rest_.substr(0, length));
    rest_.remove_prefix(length);
    return true;
}

// One quoted string: '...' or "...", which holds no character of its quote.
bool XPathReader::ReadQuoted(std::u16string& value) {
    if (rest_.empty() || (rest_.front() != u'\'' && rest_.front() != u'"')) return false;
    const std::size_t end = rest_.find(rest_.front(), 1);
    if (end == std::u16string_view::npos) return false;
    value += rest_.substr(1, end - 1);
    rest_.remove_prefix(end + 1);
    return true;
}

// A quoted string, or concat() of two or more of them separated by ", "
// (XPath's concat needs two arguments at least). A text that U+0000 would
// cut short or that holds a lone surrogate is left to libxml2, which reads
// the expression as UTF-8, and so is one with a control character other
// than tab and line ends, which libxml2 takes for an unclosed literal.
bool XPathReader::ReadLiteral(std::u16string& value) {
    value.clear();
    if (Skip(u"concat(")) {
        std::size_t parts = 0;
        do {
            if (!ReadQuoted(value)) return false;
            ++parts;
        } while (Skip(u", "));
        if (parts < 2 || !Skip(u")")) return false;
    } else if (!ReadQuoted(value)) {
        return false;
    }
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char16_t unit = value[i];
        if (unit < 0x20 && unit != u'\t' && unit != u'\n' && unit != u'\r') return false;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 1 == value.size() || value[i + 1] < 0xDC00 || value[i + 1] > 0xDFFF)
                return false;
            ++i;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

}  // namespace capsdb
