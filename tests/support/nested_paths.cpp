#include "tests/support/nested_paths.h"

namespace capsdb::test {

std::u16string Repeat(std::u16string_view text, std::size_t n) {
    std::u16string out;
    out.reserve(text.size() * n);
    for (std::size_t i = 0; i < n; ++i) out += text;
    return out;
}

const std::vector<NestingForm>& NestingForms() {
    static const std::vector<NestingForm> forms = {
        {"parentheses", [](std::size_t d) { return Repeat(u"(", d) + u"//a" + Repeat(u")", d); }},
        {"predicates", [](std::size_t d) { return u"//a" + Repeat(u"[self::a", d) + Repeat(u"]", d); }},
        {"predicates of a filter", [](std::size_t d) { return u"(//a)" + Repeat(u"[self::a", d) + Repeat(u"]", d); }},
        // A filter's predicates one after another: each takes the filter
        // before it, as libxml2 compiles them.
        {"predicates one after another", [](std::size_t d) { return u"(//a)" + Repeat(u"[1]", d - 1); }},
        {"function arguments",
         [](std::size_t d) { return u"//a[" + Repeat(u"boolean(", d - 1) + u"a" + Repeat(u")", d - 1) + u"]"; }},
        // The predicate, "!=" and the innermost minus are three levels; each
        // "-(" two.
        {"unary minus in parentheses",
         [](std::size_t d) {
             const std::size_t m = (d - 3) / 2;
             const std::size_t p = (d - 3) % 2;
             return u"//a[" + Repeat(u"-(", m) + Repeat(u"(", p) + u"-1" + Repeat(u")", p + m) + u" != 0]";
         }},
        // "1 + 1 + 1" nests its first operand in each operator.
        {"additions", [](std::size_t d) { return u"//a[" + Repeat(u"1 + ", d - 2) + u"1 > 0]"; }},
        {"or", [](std::size_t d) { return u"//a[" + Repeat(u"a or ", d - 1) + u"a]"; }},
        {"unions", [](std::size_t d) { return Repeat(u"//a | ", d) + u"/r"; }},
        // "(e)/a": the parentheses and the step are a level each.
        {"steps after a filter",
         [](std::size_t d) {
             return Repeat(u"(", d / 2 + d % 2) + u"/r" + Repeat(u")/a", d / 2) + Repeat(u")", d % 2);
         }},
        // Each level another form.
        {"mixed",
         [](std::size_t d) {
             std::u16string open;
             std::u16string close;
             const char16_t* const opens[] = {u"(", u"self::a[", u"not(", u"1 = "};
             const char16_t* const closes[] = {u")", u"]", u")", u""};
             for (std::size_t i = 0; i + 1 < d; ++i) {
                 open += opens[i % 4];
                 close = closes[i % 4] + close;
             }
             return u"//a[" + open + u"a" + close + u"]";
         }},
    };
    return forms;
}

}  // namespace capsdb::test
