#pragma once
// XPath text nested to a given depth, one nesting form at a time, for the
// tests of how deep paths are read and evaluated.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace capsdb::test {

// `text` `n` times.
std::u16string Repeat(std::u16string_view text, std::size_t n);

// A path of one nesting form whose deepest expression is nested `d`
// levels: one for each parenthesis, predicate, function argument or
// operator around it. Each selects elements "a" from a document whose
// root "r" holds elements "a" nested one in the other.
struct NestingForm {
    const char* name;
    std::u16string (*make)(std::size_t d);
};

// Every form, each nesting one kind of expression in itself (and one of
// them each kind in turn).
const std::vector<NestingForm>& NestingForms();

}  // namespace capsdb::test
