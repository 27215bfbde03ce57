#pragma once
// Reading of initialisation files ("[section]" lines followed by "key=value"
// lines), as the profile-string query of the system does it:
// - section and key names are compared without regard to the case of A-Z and
//   without their surrounding blanks; the first matching section and, in it,
//   the first matching key count;
// - the value is the text after the first "=", without surrounding blanks
//   (spaces and tabs);
// - lines end with LF or CR LF; the file is UTF-8, with or without a
//   byte-order mark, and bytes that are not UTF-8 read as U+FFFD;
// - a missing file, section or key gives the default text;
// - the answer is cut to bufferChars - 1 units, as a buffer of bufferChars
//   units holding a terminating NUL would be.
// Only the first kMaxProfileFileBytes bytes of a file are read.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace capsdb::platform {

inline constexpr std::size_t kMaxProfileFileBytes = 1u << 20;

// The value of the key in the section of the file (a native path), or the
// default text; cut as described above (bufferChars 0 gives an empty text).
// Never throws.
std::u16string GetPrivateProfileString(std::u16string_view section, std::u16string_view key,
                                       std::u16string_view defaultText, std::size_t bufferChars,
                                       const std::string& filePath) noexcept;

// The value of the key in the section of the file content, uncut; nullopt
// when the section or the key is missing. An allocation failure passes to the
// caller.
std::optional<std::u16string> FindProfileValue(std::string_view content,
                                               std::u16string_view section,
                                               std::u16string_view key);

}  // namespace capsdb::platform
