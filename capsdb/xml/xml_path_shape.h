#pragma once
// The paths that a document's own index can answer, as the one reader of
// path text reads them (XmlPath::Read): an absolute location path of
// element steps, each step with predicates that compare an attribute with a
// string or give a position. A holder that keeps an index matches the steps
// against the paths its document's readers build and answers from the
// index; every other path, and all text that is not such a path, it leaves
// to the general evaluation.
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace capsdb {

// One predicate of an element step.
struct XmlPathPredicate {
    enum class Kind {
        // "[@attribute = literal]", in either order: the elements whose
        // attribute of that name (in no namespace) holds the text.
        AttributeEquals,
        // "[N]": the element at that 1-based place among those the step
        // (and the predicates before this one) selected under one parent.
        Position,
    };
    Kind kind = Kind::AttributeEquals;
    std::u16string attribute;  // AttributeEquals: the attribute's name
    // AttributeEquals: the literal's text as XPath reads it: '...', "..."
    // or concat() of such literals, joined.
    std::u16string value;
    // Position: at least 1; SIZE_MAX for a number beyond what std::size_t
    // holds, which no place reaches.
    std::size_t position = 0;
};

// One element step: the child elements of that name (without a prefix),
// after "//" the elements of that name below the context at any depth,
// filtered by each predicate in turn.
struct XmlPathStep {
    std::u16string name;
    bool afterDescendants = false;
    std::vector<XmlPathPredicate> predicates;
};

// The steps of a path of that shape, and a reader that steps over them.
class XmlPathShape {
public:
    // The path that `text` is read as (XmlPath::Read), when it has the
    // shape: a location path from the root whose steps are each a name test
    // without a prefix on the child axis (written "name" or "child::name"),
    // optionally after "//", with predicates of XmlPathPredicate's two
    // kinds, where a position is written as a decimal integer from 1 without
    // leading zeros. Nullopt for every other text: text that is not read as
    // an evaluated expression (also a literal holding a control character
    // other than tab and line ends, a NUL unit or a lone surrogate), a
    // relative path, a union, an expression in parentheses, another axis,
    // node test or predicate, a position written otherwise.
    static std::optional<XmlPathShape> Read(std::u16string_view text);

    const std::vector<XmlPathStep>& steps() const { return steps_; }

    // Whether every step has been stepped over.
    bool AtEnd() const { return next_ == steps_.size(); }

    // Steps over the next steps when they are these names in turn, each a
    // child step without predicates; nothing when they are not.
    bool SkipSteps(std::initializer_list<std::u16string_view> names);

    // Steps over the next step when it is the child step `name` with the
    // one predicate "[@attribute = literal]", and gives the literal's text.
    bool SkipKeyedStep(std::u16string_view name, std::u16string_view attribute,
                       std::u16string& value);

    // Steps over the next step when it is the child step `name` with the
    // one predicate "[N]", and gives N.
    bool SkipPositionedStep(std::u16string_view name, std::size_t& position);

    // Steps over the next step when it is "//" + `name`, without predicates.
    bool SkipDescendantStep(std::u16string_view name);

private:
    XmlPathShape() = default;
    // The next step, when there is one after "//" (or not) of that name.
    const XmlPathStep* Next(std::u16string_view name, bool afterDescendants) const;

    std::vector<XmlPathStep> steps_;
    std::size_t next_ = 0;
};

}  // namespace capsdb
