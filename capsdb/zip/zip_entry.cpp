/*
 * Turns a member name into its lookup key; for example "\Docs\A.xml" becomes "/Docs/A.xml", loses
 * its leading slash, and ends as "docs/a.xml".
 */
#include "capsdb/zip/zip_entry.h"

#include "capsdb/common/text_operations.h"

namespace capsdb {

std::u16string NormaliseEntryName(std::u16string_view name) {
    std::u16string key(name);
    for (char16_t& unit : key) {
        if (unit == u'\\') unit = u'/';
    }
    if (key.starts_with(u"./")) {
        key.erase(0, 2);
    } else if (key.starts_with(u'/')) {
        key.erase(0, 1);
    }
    return LowerCase(key);
}

}  // namespace capsdb
