/*
 * Renders everything the module reads from a loaded document as one text. A full walk through
 * WalkElements comes first, reading each element's name and a fixed set of attribute names through
 * the view in both namespace scopes and through a copied snapshot. A cursor pass follows, which
 * finds each element again from the root and reads the same names with GetName and GetAttribute.
 * Two loads of the same bytes give equal text only when every read agrees, so the first differing
 * line shows which read diverges. The cursor is left wherever the last move ended.
 */
#include "tests/support/xml_read_dump.h"

#include <cstddef>
#include <string_view>
#include <vector>

#include "capsdb/common/text_conversions.h"

namespace capsdb::test {

namespace {

// Attribute names the dump asks for: the letters, the documents' usual
// keywords, prefixed and non-ASCII names.
const std::vector<std::u16string>& ProbedNames() {
    // Built once on first use and shared by every dump, so all documents are probed with the same
    // names in the same order.
    static const std::vector<std::u16string> names = [] {
        std::vector<std::u16string> list;
        for (char16_t letter = u'a'; letter <= u'z'; ++letter) list.emplace_back(1, letter);
        for (const char16_t* name : {u"id", u"name", u"version", u"lang", u"p:id", u"p:k", u"x:v",
                                     u"n\u00e9", u"xmlns", u"xmlns:x"})
            list.emplace_back(name);
        return list;
    }();
    return names;
}

// An absent attribute adds nothing while an empty one adds " label=", so the two differ in the
// dump.
void DumpValue(std::string& out, std::string_view label, const XmlAttributeValue& value) {
    if (!value.HasValue()) return;
    out += ' ';
    out += label;
    out += '=';
    out += WideToUtf8(value.GetValue());
}

// The cursor's element at `path` (indexes among element children, from the
// root); false when there is none.
bool MoveTo(XmlDocument& document, const std::vector<std::size_t>& path) {
    document.MoveToRoot();
    if (document.IsNotElement()) return false;
    for (std::size_t index : path) {
        if (!document.MoveToFirstChild()) return false;
        std::size_t seen = 0;
        // Non-elements are skipped without counting, since seen++ runs only on elements: for index
        // 1 over comment, a, text, b, the loop passes a (seen 0 to 1) and stops on b (1 < 1 is
        // false).
        while (document.IsNotElement() || seen++ < index) {
            if (!document.MoveToNextSibling()) return false;
        }
    }
    return true;
}

void DumpCursor(XmlDocument& document, std::vector<std::size_t>& path, std::string& out) {
    if (!MoveTo(document, path)) return;
    out += "cursor " + std::to_string(path.size()) + ' ' + WideToUtf8(document.GetName());
    for (const std::u16string& name : ProbedNames())
        DumpValue(out, WideToUtf8(name), document.GetAttribute(name));
    out += '\n';
    // Recursion stops at a path of two indexes, so the cursor pass covers the root, its children
    // and their children only.
    if (path.size() == 2) return;
    // The first 64 element children: each is found again from the root.
    for (std::size_t child = 0; child < 64; ++child) {
        path.push_back(child);
        const bool present = MoveTo(document, path);
        if (present) DumpCursor(document, path, out);
        path.pop_back();
        if (!present) break;
    }
}

}  // namespace

std::string DumpReads(XmlDocument& document) {
    std::string out;
    document.WalkElements([&](std::size_t depth, const XmlElementView& element) {
        const XmlElement copy = element.Copy();
        out += std::to_string(depth) + ' ' + WideToUtf8(copy.GetName());
        // Notes when the element matches by its full name, then prints its plain name, so prefixed
        // and unprefixed elements read differently.
        if (element.Is(copy.GetName())) out += " (plain)";
        out += " [" + std::string(element.PlainName()) + "]";
        for (const std::u16string& name : ProbedNames()) {
            const std::string label = WideToUtf8(name);
            std::string text;
            if (element.GetAttributeText(name, XmlAttributeScope::NoNamespace, text))
                out += " " + label + "=" + text;
            if (element.GetAttributeText(name, XmlAttributeScope::AnyNamespace, text))
                out += " any:" + label + "=" + text;
            DumpValue(out, "view:" + label, element.GetAttribute(name));
            DumpValue(out, "copy:" + label, copy.GetAttribute(name));
        }
        out += '\n';
        return true;
    });
    std::vector<std::size_t> path;
    DumpCursor(document, path, out);
    return out;
}

}  // namespace capsdb::test
