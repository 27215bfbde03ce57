#pragma once
// Text conversions and number formatting used throughout the module.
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
#include <vector>

namespace capsdb {

// An ordered list of wide texts.
using TextList = std::vector<std::u16string>;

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

// ---- Other text operations -------------------------------------------------

// A new zero-filled array of text.size() + 1 units holding the text up to its
// first NUL unit, made by AllocateHostBlock (common/host_block.h). The caller
// owns it and releases it with ReleaseHostBlock (or delete[]). An allocation
// failure throws std::bad_alloc.
char16_t* DuplicateForHost(std::u16string_view text);

// The last-write time of the file at path (NUL-terminated), written as the
// decimal high 32 bits followed directly by the decimal low 32 bits (no
// separator). False for a null path or a file that cannot be opened or read;
// stamp is changed only on success.
bool GetFileWriteStamp(const char16_t* path, std::u16string& stamp);

// The pieces of text between the occurrences of the whole delimiter, in order,
// empty pieces included. When the text is empty or ends with the delimiter an
// empty last piece is added unless dropTrailingEmpty is set. An empty
// delimiter gives the whole text as one piece (none when it is empty and
// dropTrailingEmpty is set). Never throws; on failure the pieces made so far.
TextList SplitText(std::u16string_view text, std::u16string_view delimiter, bool dropTrailingEmpty);

// SplitText with dropTrailingEmpty set; an allocation failure passes to the
// caller.
TextList SplitNonEmptyTail(std::u16string_view text, std::u16string_view delimiter);

// The whole text read as a signed 32-bit decimal number (optional sign, digits,
// nothing else), plus one, in decimal ("2147483647" gives "2147483648"). Empty
// when the text is not such a number. Never throws.
std::u16string IncrementNumberText(std::u16string text);

// The plain decimal digits of the number.
std::u16string UnsignedToText(std::uint32_t value);

// The first unit of the current user's decimal separator, asked at every call;
// '.' when the query fails. Never throws.
char16_t GetLocaleDecimalSeparator();

// value / 10^decimals in fixed notation with exactly that many decimals, the
// first '.' replaced by the user's decimal separator; 0 decimals give the plain
// signed decimal text. Never throws; empty on failure.
std::u16string FormatFixedPoint(std::int32_t value, std::uint32_t decimals);

// The text read as a floating-point number (the user's decimal separator in
// place of '.'; leading blanks, sign, digits, fraction, exponent; reading stops
// at the first character that does not fit; no number reads as 0), times
// 10^decimals, rounded half away from zero, saturated at the signed 32-bit
// limits. Never throws; 0 on failure.
std::int32_t ParseFixedPoint(std::u16string_view text, std::uint32_t decimals);

// A copy with A to Z turned into a to z; every other unit unchanged.
// Never throws; on failure what was copied so far.
std::u16string LowerCase(std::u16string_view text);

// The byte length of the whole text in the process ANSI code page: a NUL unit
// counts as the one byte it becomes, and the units after it count too (the
// conversion alone would stop at it). 0 when a part cannot be converted, as
// for WideToAnsi. Never throws.
std::size_t AnsiLength(std::u16string_view text);

// Removes units from the end of text until its AnsiLength is at most
// byteLimit bytes; a surrogate pair is removed as a whole. Answers the number
// of units removed. Never throws.
std::int64_t TrimToAnsiLength(std::u16string& text, std::uint32_t byteLimit);

// A copy in which TAB " * / : < > ? \ | become "_" and two upper-case
// hexadecimal digits of their code ("_2F" for "/"); everything else, "_"
// included, is copied unchanged. An allocation failure passes to the caller.
std::u16string EscapeFileName(std::u16string_view text);

// A copy in which every backslash becomes a slash. An allocation failure
// passes to the caller.
std::u16string BackslashesToSlashes(std::u16string_view text);

// The index of the last unit equal to unit; -1 when there is none.
std::int64_t ReverseFindChar(std::u16string_view text, char16_t unit);

// Custom paper size vocabulary (item values of the paper size items). Each
// takes a NUL-terminated text or null; null gives false.
// True when the text contains "custompapersize" and is not exactly that word.
bool IsCustomPaperSizeVariant(const char16_t* text);
// True when the text contains "custompapersize".
bool ContainsCustomPaperSize(const char16_t* text);
// True when the text contains "synchrocut".
bool ContainsSynchroCut(const char16_t* text);

}  // namespace capsdb
