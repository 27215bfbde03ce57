#pragma once
// The values of the path evaluator (xml_path_evaluator.cpp) and the core
// function library over them: conversions between node-sets, strings,
// numbers and booleans, and the XPath 1.0 functions, as libxml2 2.9.14
// gives them. Each takes its kind of work on the evaluation's XPathWork as
// it does it. Private to the XML layer.
//
// Text is read in place wherever it stands still for the whole evaluation
// (the expression's literals, the tree's names, namespace names and text
// contents): a value refers to it, and only text that is made (joined,
// cut, normalised, translated, formatted) is held by the value itself.
#include <libxml/tree.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "capsdb/xml/xml_path_expr.h"
#include "capsdb/xml/xml_path_work.h"

struct _xmlNode;

namespace capsdb {

using XPathNode = ::_xmlNode*;

// libxml2's evaluation fails: the whole evaluation selects nothing.
struct XPathEvaluationFailed {};
// The evaluation would hold more than kXPathMaxHeldBytes.
struct XPathMemoryExceeded {};

inline constexpr std::size_t kXPathMaxHeldBytes = std::size_t{64} << 20;

// A string value: text held by the value, text it refers to, or a NUL-ended
// text of the tree it refers to whose length is not yet known (a name or a
// content, read no further than a comparison needs).
class XPathText {
public:
    XPathText() = default;
    // Moved, never copied: a reference to held text is made only by
    // Refer().
    XPathText(XPathText&&) = default;
    XPathText& operator=(XPathText&&) = default;
    XPathText(const XPathText&) = delete;
    XPathText& operator=(const XPathText&) = delete;

    static XPathText Own(std::string s) {
        XPathText t;
        t.owned_ = std::move(s);
        return t;
    }
    static XPathText View(std::string_view v) {
        XPathText t;
        t.kind_ = Kind::View;
        t.data_ = v.data();
        t.size_ = v.size();
        return t;
    }
    // `text` stays as it is for the whole evaluation.
    static XPathText Terminated(const char* text) {
        XPathText t;
        t.kind_ = Kind::Terminated;
        t.data_ = text;
        return t;
    }

    // The first byte, or 0 for the empty text.
    const char* data() const { return kind_ == Kind::Owned ? owned_.c_str() : data_; }
    bool empty() const {
        if (kind_ == Kind::Owned) return owned_.empty();
        if (kind_ == Kind::View) return size_ == 0;
        return data_[0] == 0;
    }
    // The length when known without reading the text.
    std::optional<std::size_t> KnownSize() const {
        if (kind_ == Kind::Owned) return owned_.size();
        if (kind_ == Kind::View || size_ != kUnknown) return size_;
        return std::nullopt;
    }
    // The text; finding the length of a NUL-ended one reads it once (the
    // bytes read are taken as Text on `work`).
    std::string_view Read(XPathWork& work) const;
    bool owned() const { return kind_ == Kind::Owned; }
    // A text that refers to this one (which outlives it): nothing is copied.
    XPathText Refer() const {
        if (kind_ == Kind::Owned) return View(owned_);
        XPathText t;
        t.kind_ = kind_;
        t.data_ = data_;
        t.size_ = size_;
        return t;
    }

private:
    enum class Kind { Owned, View, Terminated };
    static constexpr std::size_t kUnknown = static_cast<std::size_t>(-1);
    Kind kind_ = Kind::Owned;
    std::string owned_;
    const char* data_ = nullptr;
    mutable std::size_t size_ = kUnknown;
};

struct XPathValue {
    enum class Type { NodeSet, Boolean, Number, String };
    // (type and boolean share a word: the value is on the stack at each
    // level of a nested evaluation.)
    Type type = Type::NodeSet;
    bool boolean = false;
    std::vector<XPathNode> nodes;
    double number = 0;
    XPathText text;

    static XPathValue Nodes(std::vector<XPathNode> n) {
        XPathValue v;
        v.nodes = std::move(n);
        return v;
    }
    static XPathValue Bool(bool b) {
        XPathValue v;
        v.type = Type::Boolean;
        v.boolean = b;
        return v;
    }
    static XPathValue Num(double d) {
        XPathValue v;
        v.type = Type::Number;
        v.number = d;
        return v;
    }
    static XPathValue Str(XPathText t) {
        XPathValue v;
        v.type = Type::String;
        v.text = std::move(t);
        return v;
    }
};

struct XPathContext {
    XPathNode node = nullptr;
    long position = -1;
    long size = -1;
};

// libxml2's xmlXPathStringEvalNumber of `text` (NUL-ended when `size` is
// unknown); `read` is set to the bytes it looked at.
double XPathTextToNumber(const char* text, std::optional<std::size_t> size, std::size_t& read);
// libxml2's xmlXPathFormatNumber.
std::string XPathFormatNumber(double number);

// Where `needle` first stands in `haystack`, or npos: a linear search
// (Knuth-Morris-Pratt), taking TextSearch for each needle byte prepared and
// each haystack byte scanned.
std::size_t XPathFindText(std::string_view haystack, std::string_view needle, XPathWork& work);
// The same with the needle's table made by XPathNeedleBorders (a needle
// searched for in many texts is prepared once); null makes it here.
std::size_t XPathFindText(std::string_view haystack, std::string_view needle, const std::uint32_t* borders,
                          XPathWork& work);
// The longest proper border of each prefix of `needle` into
// border[0 .. needle.size()), taking TextSearch for each needle byte.
void XPathNeedleBorders(std::string_view needle, std::uint32_t* border, XPathWork& work);

// What the functions ask of the evaluation that calls them: an argument
// evaluated in the caller's context.
class XPathOperands {
public:
    virtual XPathValue Evaluate(const XPathExpr& e, const XPathContext& c) = 0;
    // The string-value of the argument, what converting Evaluate's answer
    // gives, with the same work taken.
    virtual XPathText StringValue(const XPathExpr& e, const XPathContext& c) = 0;

protected:
    ~XPathOperands() = default;
};

// The conversions and the core functions of one evaluation, and the
// memory that evaluation holds.
class XPathFunctions {
public:
    XPathFunctions(XPathWork& work, XPathOperands& operands);
    XPathFunctions(const XPathFunctions&) = delete;
    XPathFunctions& operator=(const XPathFunctions&) = delete;
    ~XPathFunctions();

    void Take(XPathWork::Kind kind, std::size_t count = 1) {
        if (count) work_.Take(kind, count);
    }
    // Counts `bytes` more held by the evaluation; throws XPathMemoryExceeded
    // past kXPathMaxHeldBytes.
    void Charge(std::size_t bytes) {
        held_ += bytes;
        if (held_ > kXPathMaxHeldBytes) throw XPathMemoryExceeded{};
    }
    XPathWork& work() { return work_; }

    // An attribute of `element` visited along the attribute axis, at its
    // place `at` among them (0 the first). What makes such a visit dear is
    // a read from memory: the attributes an element holds are nodes of
    // their own, reached one from the next. A visit of one that the last
    // walk of the same element's attributes reached (of its first
    // kAttributesKept) reads what that walk left in cache, and takes
    // AttributeAgain; every other visit takes Attribute.
    static constexpr std::size_t kAttributesKept = 64;
    void TakeAttribute(XPathNode element, std::size_t at) {
        if (element == attributesOf_ && at < attributesReached_) {
            Take(XPathWork::Kind::AttributeAgain);
            return;
        }
        if (element != attributesOf_) {
            attributesOf_ = element;
            attributesReached_ = 0;
        }
        Take(XPathWork::Kind::Attribute);
        if (at < kAttributesKept && at >= attributesReached_) attributesReached_ = at + 1;
    }

    // ---- Conversions ----------------------------------------------------------

    // The string-value of a node as libxml2's xmlNodeGetContent gives it
    // (nullopt where that answers NULL); a single text is referred to in
    // place, several are joined.
    std::optional<XPathText> Content(XPathNode n);
    // Content(n), or the empty text. (Inline for the attribute of one text,
    // the node most predicates read: the attribute and its text node taken
    // (TakeAttributeText), its text referred to.)
    XPathText StringOf(XPathNode n) {
        if (const char* text = AttributeText(n)) {
            TakeAttributeText(n);
            return XPathText::Terminated(text);
        }
        return JoinedStringOf(n);
    }
    // A string value's text held by `v` is referred to: `v` outlives the
    // answer.
    XPathText ToString(const XPathValue& v);
    XPathText ToString(XPathValue&& v);
    double ToNumber(const XPathValue& v);
    double TextNumber(const XPathText& t);
    double NodeNumber(XPathNode n);
    static bool ToBoolean(const XPathValue& v);
    // Whether the two texts are equal, reading no more of either than the
    // comparison needs (Text for each byte compared).
    bool Equal(const XPathText& a, const XPathText& b);

    // ---- Functions -------------------------------------------------------------

    // A call of one of the core functions in context `c`.
    XPathValue Call(const XPathExpr& f, const XPathContext& c);

private:
    struct TranslateFrom;
    struct TranslateTo;

    // The text of an attribute whose one child is a text (every attribute a
    // parse makes), or null.
    static const char* AttributeText(XPathNode n) {
        const XPathNode text = n->type == XML_ATTRIBUTE_NODE ? n->children : nullptr;
        if (text == nullptr || text->next != nullptr || text->type != XML_TEXT_NODE) return nullptr;
        return reinterpret_cast<const char*>(text->content);
    }
    XPathText JoinedStringOf(XPathNode n);
    // The attribute `n` and its one text node read for its text: two
    // AttributeAgain when it is one of the last kTextsKept attributes
    // whose text was read (their nodes are in cache), else two Attribute.
    static constexpr std::size_t kTextsKept = 4;
    void TakeAttributeText(XPathNode n) {
        for (XPathNode kept : textsRead_) {
            if (kept == n) {
                Take(XPathWork::Kind::AttributeAgain, 2);
                return;
            }
        }
        textsRead_[nextText_] = n;
        nextText_ = (nextText_ + 1) % kTextsKept;
        Take(XPathWork::Kind::Attribute, 2);
    }

    // (Call() keeps only the argument's answer on its frame: the nesting of
    // function calls runs through it, and each function's own work is done
    // out of line.)
    XPathText StringArg(const XPathExpr& e, const XPathContext& c);
    double NumberArg(const XPathExpr& e, const XPathContext& c);
    std::vector<XPathNode> NodeSetArg(const XPathExpr& e, const XPathContext& c);
    // The node that name(), local-name() and namespace-uri() read: the
    // context node without an argument or for ".", else the first of the
    // argument's nodes; null for none.
    XPathNode FirstOrContext(const XPathExpr& f, const XPathContext& c);
    // Text made from `bytes` bytes: TextCopy taken, the memory counted.
    void Made(std::size_t bytes) {
        Take(XPathWork::Kind::TextCopy, bytes);
        Charge(bytes);
    }
    // A part of `t`: a view of it when it is referred to, a copy when held.
    XPathText Part(XPathText&& t, std::size_t at, std::size_t length);
    std::optional<XPathText> Lang(XPathNode n);

    XPathValue Truth(const XPathExpr& f, const XPathContext& c);
    XPathValue Count(const XPathExpr& f, const XPathContext& c);
    XPathValue LocalNameOf(const XPathExpr& f, const XPathContext& c);
    XPathValue NamespaceUri(const XPathExpr& f, const XPathContext& c);
    XPathValue StringValue(const XPathExpr& f, const XPathContext& c);
    XPathValue Concat(const XPathExpr& f, const XPathContext& c);
    XPathValue StringLength(const XPathExpr& f, const XPathContext& c);
    XPathValue LangOf(const XPathExpr& f, const XPathContext& c);
    XPathValue NumberOf(const XPathExpr& f, const XPathContext& c);
    XPathValue Sum(const XPathExpr& f, const XPathContext& c);
    XPathValue Round(const XPathExpr& f, const XPathContext& c);
    XPathValue StartsWith(const XPathExpr& f, const XPathContext& c);
    XPathValue Search(const XPathExpr& f, const XPathContext& c);
    XPathValue Substring(const XPathExpr& f, const XPathContext& c);
    XPathValue NormalizeSpace(const XPathExpr& f, const XPathContext& c);
    XPathValue Translate(const XPathExpr& f, const XPathContext& c);
    XPathValue Name(const XPathExpr& f, const XPathContext& c);
    // translate()'s tables of its second and third arguments: made once
    // an evaluation for a constant argument, else made into `scratch`.
    const TranslateFrom& FromTable(const XPathExpr& arg, const XPathText& from,
                                   std::unique_ptr<TranslateFrom>& scratch);
    const TranslateTo& ToTable(const XPathExpr& arg, const XPathText& to, std::unique_ptr<TranslateTo>& scratch);
    // The search table of a needle that a constant argument gives (kept for
    // the last such argument), or null where the search makes its own: the
    // needle is not constant, or no table is needed (an empty needle, or
    // one longer than the text searched).
    const std::uint32_t* NeedleBorders(const XPathExpr& arg, std::string_view needle, std::size_t haystack);

    XPathWork& work_;
    XPathOperands& operands_;
    std::size_t held_ = 0;
    // translate()'s tables of constant arguments, by argument.
    std::unordered_map<const XPathExpr*, std::unique_ptr<TranslateFrom>> fromTables_;
    std::unordered_map<const XPathExpr*, std::unique_ptr<TranslateTo>> toTables_;
    const XPathExpr* needleArg_ = nullptr;
    std::vector<std::uint32_t> needleBorders_;
    // The element whose attributes were walked last, and how many of its
    // first ones that walk reached (TakeAttribute).
    XPathNode attributesOf_ = nullptr;
    std::size_t attributesReached_ = 0;
    // The attributes whose text was read last (TakeAttributeText).
    XPathNode textsRead_[kTextsKept] = {};
    std::size_t nextText_ = 0;
};

}  // namespace capsdb
