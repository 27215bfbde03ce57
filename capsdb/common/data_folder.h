#pragma once
// The per-driver data folder under the machine's common application-data
// folder.
#include <string>
#include <string_view>

namespace capsdb {

inline constexpr char16_t kDataFolderRoot[] = u"KELVO_DRV";

// A copy in which TAB " * / : < > ? \ | become "_" and two upper-case
// hexadecimal digits of their code ("_2F" for "/"); everything else, "_"
// included, is copied unchanged. An allocation failure passes to the caller.
std::u16string EscapeFileName(std::u16string_view text);

// The common application-data folder, "/KELVO_DRV/", then, when the first
// name is not empty, its escaped form (EscapeFileName) and "/", and, when the
// second name is not empty too, its escaped form and "/". A name made only of
// dots has every dot escaped as well ("_2E"), so the folder always lies
// inside "KELVO_DRV". Empty when the common application-data folder is
// unknown: there is no data folder then. An allocation failure passes to the
// caller.
std::u16string GetPrinterDataFolder(std::u16string_view firstName, std::u16string_view secondName);

}  // namespace capsdb
