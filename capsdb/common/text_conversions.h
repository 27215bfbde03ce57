#pragma once
// Conversions of wide text to and from the code pages and UTF-8.
//
// Inside the module every text is UTF-16 (std::u16string). At the edges it is
// converted: to and from the calling thread's ANSI code page (host-storage
// value names, device library texts), the process ANSI code page (ZIP member
// names, paths, byte lengths of string limits), a code page named by the
// device, and UTF-8 (XML, JSON, log settings).
//
// Every function is stateless. The code-page conversions through the platform
// (WideToThreadCodePage, ThreadCodePageToWide, CodePageToWide, AnsiToWide,
// WideToAnsi) convert their input only up to its first NUL unit or byte; the
// UTF-8 conversions convert every unit and byte, embedded NULs included.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace capsdb {

// ---- Code-page conversions -------------------------------------------------

// Wide text to the calling thread's ANSI code page. Empty when the platform
// conversion fails; an allocation failure passes to the caller.
std::string WideToThreadCodePage(std::u16string_view text);

// Text in the calling thread's ANSI code page to wide text. Empty when the
// platform conversion fails; an allocation failure passes to the caller.
std::u16string ThreadCodePageToWide(std::string_view text);

// Text in the given Windows code page (932, 1252, 65001, ...; 0 and 3 name the
// process and thread ANSI code pages) to wide text. Empty for an unknown code
// page or a failed conversion; an allocation failure passes to the caller.
std::u16string CodePageToWide(std::string_view text, std::uint32_t codePage);

// Text in the process ANSI code page to wide text. Empty on any failure;
// never throws.
std::u16string AnsiToWide(std::string_view text);

// Wide text to the process ANSI code page. Empty on any failure; never throws.
std::string WideToAnsi(std::u16string_view text);

// Strict UTF-8 to UTF-16. Empty for invalid input (overlong forms, bad
// continuation bytes, truncated sequences, encoded surrogates, code points
// above U+10FFFF); never throws.
std::u16string Utf8ToWide(std::string_view text);

// UTF-16 to UTF-8. Empty when the input holds a lone or misordered surrogate;
// never throws.
std::string WideToUtf8(std::u16string_view text);

// Decodes strict UTF-8 into UTF-16 units.
// byteCount -1 means the input is NUL-terminated; the NUL is then decoded and
// counted too. With capacity 0 (output may be null) the answer is the number of
// units the input decodes to; otherwise the units are written to output when
// they fit in capacity units. The answer is 0 on any failure: a null input, a
// null output with a non-zero capacity, a byte count below -1, an invalid
// sequence anywhere, or a capacity smaller than the number of units (nothing is
// written then).
std::int32_t DecodeUtf8(const char* input, std::ptrdiff_t byteCount, char16_t* output,
                        std::size_t capacity);

// Encodes UTF-16 as UTF-8 into output. The output is replaced only on success;
// an empty input or a lone or misordered surrogate leaves it unchanged.
void EncodeUtf8(std::u16string_view text, std::string& output);

// ---- ANSI byte lengths ----------------------------------------------------

// The byte length of the whole text in the process ANSI code page: a NUL unit
// counts as the one byte it becomes, and the units after it count too (the
// conversion alone would stop at it). 0 when a part cannot be converted, as
// for WideToAnsi. Never throws.
std::size_t AnsiLength(std::u16string_view text);

// Removes units from the end of text until its AnsiLength is at most
// byteLimit bytes; a surrogate pair is removed as a whole. Answers the number
// of units removed. Never throws.
std::int64_t TrimToAnsiLength(std::u16string& text, std::uint32_t byteLimit);

}  // namespace capsdb
