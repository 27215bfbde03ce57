#pragma once
// Paths around this module's own file. None of these throws; each answers an
// empty text on failure.
//
// The module is a shared object, so the name rules for files beside it are
// mapped from the ".dll" form: where a sibling's name was the module's name
// with its last six characters ("64.dll") replaced, here the module name's
// extension and the two characters before it are replaced (for the
// communication library: "cb" and the extension "so").
#include <string>
#include <string_view>

#include "capsdb/platform/module.h"

namespace capsdb {

// The module's full file path; empty for a null or unknown handle.
std::u16string GetModuleFilePath(platform::InstanceHandle module) noexcept;

// The module's file path up to and including its last "/"; empty when the
// path is empty or has no "/".
std::u16string GetModuleFolder(platform::InstanceHandle module) noexcept;

// The module's file path without its extension and the two characters before
// it, followed by suffix, "." and extension (for /m/capsdb64.so, "cb" and
// "so": /m/capsdbcb.so). Empty for a null handle, an empty suffix or extension,
// an unknown module, a file name without an extension or one with fewer than
// two characters before it.
std::u16string GetSiblingModulePath(platform::InstanceHandle module, std::u16string_view suffix,
                                    std::u16string_view extension) noexcept;

}  // namespace capsdb
