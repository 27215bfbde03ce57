/*
 * Turns path text into a list of element steps when the text has the shape an index can answer,
 * and lets a caller consume those steps one at a time. Read parses with XmlPath::Read and checks
 * the tree step by step. A bare descendant-or-self::node() step is folded into the
 * afterDescendants flag of the step after it, and predicates are converted by ReadPredicate. When
 * any position was read, PositionsArePlain rechecks the raw text. Each Skip method tests the step
 * at next_ through Next and advances next_ only on a match, so callers try them in the order their
 * index expects.
 */
#include "capsdb/xml/xml_path_shape.h"

#include <cmath>
#include <limits>

#include "capsdb/common/text_conversions.h"
#include "capsdb/xml/xml_path_evaluator.h"
#include "capsdb/xml/xml_path_expr.h"

namespace capsdb {
namespace {

// The reader's UTF-8 text as UTF-16. The names and literals of the paths
// that indexes answer are mostly ASCII, which is widened unit by unit.
std::u16string Wide(const std::string& text) {
    // Any byte at or above 0x80 sends the whole text through Utf8ToWide; otherwise each byte
    // becomes one unit, so "item" gives four units.
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return Utf8ToWide(text);
    }
    return std::u16string(text.begin(), text.end());
}

// "@name" (or "attribute::name") alone: the attribute's name.
const std::string* AttributeName(const XPathExpr& e) {
    // Only a context-relative path of exactly one step qualifies; parentheses, a prefix or a
    // predicate reject it, so "(@a)" and "@a[1]" give nullptr.
    if (e.kind != XPathExpr::Kind::Path || e.start != XPathExpr::Start::Context ||
        e.inParentheses || e.steps.size() != 1)
        return nullptr;
    const XPathStep& step = e.steps.front();
    if (step.axis != XPathAxis::Attribute || step.test != XPathTest::Name || step.xmlPrefix ||
        !step.predicates.empty())
        return nullptr;
    return &step.name;
}

// A string literal, or concat() of string literals: its text.
bool LiteralText(const XPathExpr& e, std::u16string& text) {
    if (e.inParentheses) return false;
    if (e.kind == XPathExpr::Kind::Literal) {
        text = Wide(e.text);
        return true;
    }
    // The reader reads concat() with fewer than two arguments as no
    // evaluated expression.
    if (e.kind != XPathExpr::Kind::Function || e.function != XPathFunction::Concat ||
        e.operands.size() < 2)
        return false;
    // The parts are joined as UTF-8 and widened once, so concat('a', 'b') gives "ab"; any operand
    // that is not a bare literal rejects the whole call.
    std::string joined;
    for (const XPathExprPtr& part : e.operands) {
        if (part->kind != XPathExpr::Kind::Literal || part->inParentheses) return false;
        joined += part->text;
    }
    text = Wide(joined);
    return true;
}

bool ReadPredicate(const XPathExpr& e, XmlPathPredicate& predicate) {
    if (e.inParentheses) return false;
    if (e.kind == XPathExpr::Kind::Number) {
        // A positive whole number; its spelling is checked on the text.
        if (!(e.number >= 1) || std::floor(e.number) != e.number) return false;
        // beyond is 2 to the power of size_t's bit count (2^64 for a 64-bit size_t); numbers at or
        // above it become SIZE_MAX instead of overflowing the cast.
        const double beyond = std::ldexp(1.0, std::numeric_limits<std::size_t>::digits);
        predicate.kind = XmlPathPredicate::Kind::Position;
        predicate.position = e.number >= beyond ? std::numeric_limits<std::size_t>::max()
                                                : static_cast<std::size_t>(e.number);
        return true;
    }
    if (e.kind != XPathExpr::Kind::Equal) return false;
    // Side 0 is tried as the attribute with side 1 as the literal, then the reverse, so "'x' =
    // @id" reads like "@id = 'x'". Value is written only when LiteralText succeeds.
    for (std::size_t side = 0; side < 2; ++side) {
        const std::string* attribute = AttributeName(*e.operands[side]);
        if (attribute == nullptr || !LiteralText(*e.operands[1 - side], predicate.value)) continue;
        predicate.kind = XmlPathPredicate::Kind::AttributeEquals;
        predicate.attribute = Wide(*attribute);
        return true;
    }
    return false;
}

// Every number of the text is a position written as a decimal integer from
// 1 without leading zeros, right before its "]" ("[01]", "[1.0]" or "[1e0]"
// read as 1 as well).
bool PositionsArePlain(std::u16string_view text) {
    const std::vector<XPathToken> tokens = ReadXPathTokens(text);
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const XPathToken& token = tokens[i];
        if (token.kind != XPathToken::Kind::Number) continue;
        // "[01]" fails the first-digit check and "[1.0]" fails the digit set; a number followed by
        // anything but "]" also rejects.
        const std::u16string_view digits = text.substr(token.begin, token.end - token.begin);
        if (digits.front() < u'1' || digits.front() > u'9' ||
            digits.find_first_not_of(u"0123456789") != std::u16string_view::npos)
            return false;
        if (i + 1 == tokens.size() || tokens[i + 1].kind != XPathToken::Kind::RightBracket)
            return false;
    }
    return true;
}

}  // namespace

std::optional<XmlPathShape> XmlPathShape::Read(std::u16string_view text) {
    const XmlPath path = XmlPath::Read(text);
    if (path.reading_ != XmlPath::Reading::Read || !path.root_) return std::nullopt;
    const XPathExpr& root = *path.root_;
    if (root.kind != XPathExpr::Kind::Path || root.start != XPathExpr::Start::Root ||
        root.inParentheses)
        return std::nullopt;
    XmlPathShape shape;
    shape.steps_.reserve(root.steps.size());
    // The flag carries one "//" to the next step. A second descendant-or-self step in a row is not
    // folded, because the flag is already set, so it fails the child-axis check.
    bool afterDescendants = false;
    bool positions = false;
    for (const XPathStep& step : root.steps) {
        // "//" is descendant-or-self::node() before the step that follows.
        if (!afterDescendants && step.axis == XPathAxis::DescendantOrSelf &&
            step.test == XPathTest::Node && step.predicates.empty()) {
            afterDescendants = true;
            continue;
        }
        if (step.axis != XPathAxis::Child || step.test != XPathTest::Name || step.xmlPrefix)
            return std::nullopt;
        XmlPathStep& read = shape.steps_.emplace_back();
        read.name = Wide(step.name);
        read.afterDescendants = afterDescendants;
        afterDescendants = false;
        for (const XPathExprPtr& predicate : step.predicates) {
            // The predicate slot is added before it is read; on failure Read returns nullopt, so
            // the half-filled entry never escapes.
            if (!ReadPredicate(*predicate, read.predicates.emplace_back())) return std::nullopt;
            positions = positions || read.predicates.back().kind == XmlPathPredicate::Kind::Position;
        }
    }
    // A trailing "//" with no step after it leaves the flag set and rejects the path.
    if (afterDescendants) return std::nullopt;
    // Re-tokenizing runs only when some position was read; paths with only attribute predicates
    // skip it.
    if (positions && !PositionsArePlain(text)) return std::nullopt;
    return shape;
}

const XmlPathStep* XmlPathShape::Next(std::u16string_view name, bool afterDescendants) const {
    if (AtEnd()) return nullptr;
    const XmlPathStep& step = steps_[next_];
    // Both the name and the "//" flag must match exactly; Next never moves next_.
    if (step.name != name || step.afterDescendants != afterDescendants) return nullptr;
    return &step;
}

bool XmlPathShape::SkipSteps(std::initializer_list<std::u16string_view> names) {
    // The start is saved so that a partial match leaves the reader where it was: names {a, b}
    // against steps a, c restore next_.
    const std::size_t start = next_;
    for (std::u16string_view name : names) {
        const XmlPathStep* step = Next(name, false);
        if (step == nullptr || !step->predicates.empty()) {
            next_ = start;
            return false;
        }
        ++next_;
    }
    return true;
}

bool XmlPathShape::SkipKeyedStep(std::u16string_view name, std::u16string_view attribute,
                                 std::u16string& value) {
    const XmlPathStep* step = Next(name, false);
    // On any mismatch nothing changes; value is written and next_ advanced only on a full match.
    if (step == nullptr || step->predicates.size() != 1) return false;
    const XmlPathPredicate& predicate = step->predicates.front();
    if (predicate.kind != XmlPathPredicate::Kind::AttributeEquals ||
        predicate.attribute != attribute)
        return false;
    value = predicate.value;
    ++next_;
    return true;
}

bool XmlPathShape::SkipPositionedStep(std::u16string_view name, std::size_t& position) {
    const XmlPathStep* step = Next(name, false);
    if (step == nullptr || step->predicates.size() != 1) return false;
    const XmlPathPredicate& predicate = step->predicates.front();
    if (predicate.kind != XmlPathPredicate::Kind::Position) return false;
    position = predicate.position;
    ++next_;
    return true;
}

bool XmlPathShape::SkipDescendantStep(std::u16string_view name) {
    // Only a step written after "//" matches; a plain child step of the same name does not.
    const XmlPathStep* step = Next(name, true);
    if (step == nullptr || !step->predicates.empty()) return false;
    ++next_;
    return true;
}

}  // namespace capsdb
