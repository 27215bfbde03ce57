/*
 * Works out paths from the module's own file: GetModuleFolder and GetSiblingModulePath both start
 * from GetModuleFilePath's full path and cut it at the last "/" or ".". Each function catches any
 * exception and answers an empty text.
 */
#include "capsdb/common/module_path.h"

namespace capsdb {

std::u16string GetModuleFilePath(platform::InstanceHandle module) noexcept {
    try {
        if (module == nullptr) return {};
        return platform::GetModuleFileName(module);
    } catch (...) {
        return {};
    }
}

std::u16string GetModuleFolder(platform::InstanceHandle module) noexcept {
    try {
        const std::u16string path = GetModuleFilePath(module);
        const std::size_t slash = path.rfind(u'/');
        if (slash == std::u16string::npos) return {};
        // The folder keeps its trailing "/", so callers can append a file name directly.
        return path.substr(0, slash + 1);
    } catch (...) {
        return {};
    }
}

std::u16string GetSiblingModulePath(platform::InstanceHandle module, std::u16string_view suffix,
                                    std::u16string_view extension) noexcept {
    try {
        if (module == nullptr || suffix.empty() || extension.empty()) return {};
        const std::u16string path = GetModuleFilePath(module);
        // The name rule: drop the extension and the two characters before it
        // ("capsdb64.so" keeps "capsdb", "capsdb.so" keeps "caps"), then add suffix "." extension.
        const std::size_t slash = path.rfind(u'/');
        const std::size_t nameStart = slash == std::u16string::npos ? 0 : slash + 1;
        const std::size_t dot = path.rfind(u'.');
        // This rejects a "." that lies in the folder part, and names like "/m/a.so" (nameStart 3,
        // dot 4, which is below 5).
        if (dot == std::u16string::npos || dot < nameStart + 2) return {};
        // For "/m/capsdb64.so" the dot is at 11, so the first 9 characters "/m/capsdb" are kept.
        std::u16string sibling = path.substr(0, dot - 2);
        sibling.append(suffix);
        sibling.push_back(u'.');
        sibling.append(extension);
        return sibling;
    } catch (...) {
        return {};
    }
}

}  // namespace capsdb
