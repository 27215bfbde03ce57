/*
 * Builds the per-driver data folder path from the common application-data folder, kDataFolderRoot
 * and up to two escaped names. EscapeFileName swaps each listed sign for "_" and two hex digits,
 * and the local EscapeFolderName adds the all-dots case, so no name can step out of the root.
 */
#include "capsdb/common/data_folder.h"

#include "capsdb/common/system_info.h"

namespace capsdb {

std::u16string EscapeFileName(std::u16string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::u16string escaped;
    escaped.reserve(text.size());
    for (char16_t unit : text) {
        switch (unit) {
            case u'\t':
            case u'"':
            case u'*':
            case u'/':
            case u':':
            case u'<':
            case u'>':
            case u'?':
            case u'\\':
            case u'|':
                escaped.push_back(u'_');
                // Only the low byte is written, and every escaped unit lies below 0x80, so two
                // digits hold it: ':' (0x3A) becomes "_3A" and TAB (0x09) becomes "_09".
                escaped.push_back(static_cast<char16_t>(kHex[(unit >> 4) & 0xF]));
                escaped.push_back(static_cast<char16_t>(kHex[unit & 0xF]));
                break;
            default:
                escaped.push_back(unit);
        }
    }
    return escaped;
}

namespace {

// EscapeFileName, with a name made only of dots ("." or "..") escaped as
// well, so that it cannot name the folder itself or its parent.
std::u16string EscapeFolderName(std::u16string_view name) {
    // An empty name also passes this test and gives an empty result, but GetPrinterDataFolder
    // never passes an empty name here.
    if (name.find_first_not_of(u'.') == std::u16string_view::npos) {
        std::u16string escaped;
        for (std::size_t i = 0; i < name.size(); ++i) escaped += u"_2E";
        return escaped;
    }
    return EscapeFileName(name);
}

}  // namespace

std::u16string GetPrinterDataFolder(std::u16string_view firstName, std::u16string_view secondName) {
    const std::u16string appData = SystemInfo::GetCommonAppDataFolder();
    if (appData.empty()) return {};
    std::u16string folder = appData;
    // appData is not empty here, so back() has a unit to read; the slash is added only when
    // missing, so the root never follows a doubled slash.
    if (folder.back() != u'/') folder.push_back(u'/');
    folder += kDataFolderRoot;
    folder.push_back(u'/');
    if (!firstName.empty()) {
        folder += EscapeFolderName(firstName);
        folder.push_back(u'/');
        // The second name is used only under a first name; a second name alone is dropped.
        if (!secondName.empty()) {
            folder += EscapeFolderName(secondName);
            folder.push_back(u'/');
        }
    }
    return folder;
}

}  // namespace capsdb
