#pragma once
// Code-page conversion in the two-call form of the Windows conversion
// functions, over iconv. Code pages are Windows code page numbers; 0 names the
// process ANSI code page and 3 the calling thread's ANSI code page.
//
// Conversion never fails for characters a page cannot represent or for
// invalid input: an unrepresentable character becomes "?" in narrow output
// (U+FFFD encoded for UTF-8 output) and an invalid input byte becomes U+FFFD in
// wide output. A call fails (answers 0) for an unknown code page, a null or
// empty input, a negative length other than -1, or an output buffer too small.
#include <cstddef>
#include <cstdint>

namespace capsdb::platform {

inline constexpr std::uint32_t kProcessAnsiCodePage = 0;  // CP_ACP
inline constexpr std::uint32_t kThreadAnsiCodePage = 3;   // CP_THREAD_ACP
inline constexpr std::uint32_t kUtf8CodePage = 65001;     // CP_UTF8
inline constexpr std::uint32_t kDefaultAnsiCodePage = 1252;

// Converts inputLength bytes of input (-1: up to and including its NUL) in
// codePage to UTF-16. With capacity 0 the answer is the number of units the
// conversion needs (the terminating NUL included for -1) and output may be
// null; otherwise the units are written to output and their number is the
// answer, or 0 when they do not fit.
int MultiByteToWide(std::uint32_t codePage, const char* input, std::ptrdiff_t inputLength,
                    char16_t* output, std::size_t capacity);

// Converts inputLength units of input (-1: up to and including its NUL) to
// codePage, with the same size-query and failure rules as MultiByteToWide.
int WideToMultiByte(std::uint32_t codePage, const char16_t* input, std::ptrdiff_t inputLength,
                    char* output, std::size_t capacity);

// True when codePage (after resolving 0 and 3) names a page this platform can
// convert.
bool IsCodePageSupported(std::uint32_t codePage);

// The process ANSI code page; 1252 unless set.
std::uint32_t GetProcessAnsiCodePage();
// Sets the process ANSI code page (tests). The value is not checked: an
// unsupported page makes every conversion through code page 0 fail.
void SetProcessAnsiCodePage(std::uint32_t codePage);

// The calling thread's ANSI code page: the process page unless the thread set
// its own.
std::uint32_t GetThreadAnsiCodePage();
// Sets the calling thread's ANSI code page (tests).
void SetThreadAnsiCodePage(std::uint32_t codePage);
// Makes the calling thread follow the process ANSI code page again.
void ResetThreadAnsiCodePage();

}  // namespace capsdb::platform
