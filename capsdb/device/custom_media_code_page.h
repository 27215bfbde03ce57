#pragma once
// The character set of a custom media type's display text. The printer names
// it by an IANA character-set number (MIBenum); the module keeps a small
// code-page index instead, which it stores with the custom media type and
// later turns into a code page to decode the text.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "capsdb/device/device_code_rows.h"

namespace capsdb::device {

// 12 pairs: character-set number to code-page index (106, UTF-8, to 33).
std::span<const CodePagePair> CharsetIndexTable();
// 12 pairs: code-page index to code page; index 0 is the calling thread's
// ANSI code page (3), 33 is UTF-8 (65001).
std::span<const CodePagePair> CodePageIndexTable();

// The code-page index of a character-set number; 0 when it is not listed.
std::int32_t LookupCodePageIndex(std::int32_t characterSet);

// The text, up to its first NUL byte, decoded with the code page of the
// index (the calling thread's ANSI code page for an unlisted index); empty
// when the conversion fails.
std::u16string DecodeWithCodePageIndex(std::string_view text, std::int32_t codePageIndex);

}  // namespace capsdb::device
