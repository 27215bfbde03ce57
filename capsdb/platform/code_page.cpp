/*
 * Converts between Windows-numbered code pages and UTF-16 through iconv. A code page number is
 * resolved (0 and 3 to the process or thread page) and mapped to an iconv name by a fixed table. A
 * per-thread cached descriptor for that name and direction is then reset and run over the input.
 * RunIconv drives iconv chunk by chunk, and each direction supplies how its output is appended and
 * which replacement and skip a bad sequence gets. The public functions convert into a temporary
 * string and then report its size or copy it out, so a size query performs the whole conversion.
 */
#include "capsdb/platform/code_page.h"

#include <iconv.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace capsdb::platform {
namespace {

// Atomic because any thread may read or set it; it starts at the default page 1252.
std::atomic<std::uint32_t> g_processAnsiCodePage{kDefaultAnsiCodePage};

// 0 means "follow the process page".
thread_local std::uint32_t t_threadAnsiCodePage = 0;

struct CodePageName {
    std::uint32_t codePage;
    const char* iconvName;
};

// Only the pages listed here convert: IconvNameOf searches the table linearly, and an unlisted
// number gives null, so every conversion through it answers 0.
constexpr CodePageName kCodePageNames[] = {
    {437, "CP437"},         {850, "CP850"},        {866, "CP866"},        {874, "CP874"},
    {932, "CP932"},         {936, "CP936"},        {949, "CP949"},        {950, "CP950"},
    {1250, "CP1250"},       {1251, "CP1251"},      {1252, "CP1252"},      {1253, "CP1253"},
    {1254, "CP1254"},       {1255, "CP1255"},      {1256, "CP1256"},      {1257, "CP1257"},
    {1258, "CP1258"},       {20127, "ASCII"},      {20932, "EUC-JP"},     {28591, "ISO-8859-1"},
    {28592, "ISO-8859-2"},  {28595, "ISO-8859-5"}, {28597, "ISO-8859-7"}, {28599, "ISO-8859-9"},
    {28605, "ISO-8859-15"}, {65001, "UTF-8"},
};

// The wide side is UTF-16LE whatever the host's byte order, which is why the helpers below join
// and split units low byte first.
constexpr char kWideName[] = "UTF-16LE";
constexpr char16_t kWideReplacement = 0xFFFD;

// The thread page is resolved first because it falls back to the process page; the 0 check runs
// once afterwards, so a process page that was itself set to 0 or 3 is not resolved again and then
// finds no iconv name.
std::uint32_t ResolveCodePage(std::uint32_t codePage) {
    if (codePage == kThreadAnsiCodePage) codePage = GetThreadAnsiCodePage();
    if (codePage == kProcessAnsiCodePage) codePage = GetProcessAnsiCodePage();
    return codePage;
}

const char* IconvNameOf(std::uint32_t codePage) {
    codePage = ResolveCodePage(codePage);
    for (const CodePageName& entry : kCodePageNames) {
        if (entry.codePage == codePage) return entry.iconvName;
    }
    return nullptr;
}

// The conversion descriptors of one thread, opened on first use and closed
// when the thread ends.
class IconvCache {
public:
    IconvCache() = default;
    IconvCache(const IconvCache&) = delete;
    IconvCache& operator=(const IconvCache&) = delete;
    // Only descriptors that opened are closed; a failed open stays in the list as kInvalid.
    ~IconvCache() {
        for (Entry& entry : entries_) {
            if (entry.descriptor != kInvalid) iconv_close(entry.descriptor);
        }
    }

    // A descriptor in its initial state, or kInvalid.
    iconv_t Get(const char* narrowName, bool toWide) {
        // Names are compared by pointer, which works because every name comes from kCodePageNames.
        for (Entry& entry : entries_) {
            if (entry.narrowName == narrowName && entry.toWide == toWide) {
                // Resetting to the initial shift state keeps state left by an earlier conversion,
                // possibly a failed one, from affecting this one.
                if (entry.descriptor != kInvalid)
                    iconv(entry.descriptor, nullptr, nullptr, nullptr, nullptr);
                return entry.descriptor;
            }
        }
        iconv_t descriptor =
            toWide ? iconv_open(kWideName, narrowName) : iconv_open(narrowName, kWideName);
        // A failed open is cached as well, so it is not retried on this thread.
        entries_.push_back(Entry{narrowName, toWide, descriptor});
        return descriptor;
    }

    static inline const iconv_t kInvalid = reinterpret_cast<iconv_t>(-1);

private:
    struct Entry {
        const char* narrowName;  // points into kCodePageNames
        bool toWide;
        iconv_t descriptor;
    };
    std::vector<Entry> entries_;
};

// Per thread because a descriptor carries conversion state and cannot be shared between threads;
// the destructor closes them when the thread ends.
IconvCache& ThreadIconvCache() {
    thread_local IconvCache cache;
    return cache;
}

// Bytes 0x41 0x00 give u'A'; an odd last byte is not appended.
void AppendLittleEndianUnits(const char* bytes, std::size_t count, std::u16string& out) {
    for (std::size_t i = 0; i + 1 < count; i += 2) {
        out.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                            (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    }
}

// Runs iconv over the whole input. onInvalid(inPointer, inLeft, out) is called
// for an invalid or unconvertible sequence (EILSEQ) and for an incomplete one
// at the end (EINVAL); it appends a replacement and answers how many input
// bytes to skip. Answers false only when the descriptor misbehaves.
template <typename Append, typename OnInvalid>
bool RunIconv(iconv_t descriptor, const char* input, std::size_t length, Append append,
              OnInvalid onInvalid) {
    char chunk[1024];
    char* in = const_cast<char*>(input);
    std::size_t inLeft = length;
    bool flushing = false;
    for (;;) {
        char* out = chunk;
        std::size_t outLeft = sizeof chunk;
        // Once all input is consumed, one call with null input writes any closing shift sequence
        // into the chunk.
        std::size_t result = flushing ? iconv(descriptor, nullptr, nullptr, &out, &outLeft)
                                      : iconv(descriptor, &in, &inLeft, &out, &outLeft);
        int error = (result == static_cast<std::size_t>(-1)) ? errno : 0;
        append(chunk, static_cast<std::size_t>(out - chunk));
        // The chunk is full: what was written has already been appended, and in and inLeft have
        // advanced, so the loop simply continues with a fresh chunk.
        if (error == E2BIG) continue;
        if (error == EILSEQ || error == EINVAL) {
            // An invalid-input error with no bytes left, or any error during the flush, cannot be
            // skipped past, so the conversion fails.
            if (flushing || inLeft == 0) return false;
            std::size_t skip = onInvalid(in, inLeft);
            // The clamp makes every pass advance by at least one byte and never past the end.
            if (skip == 0 || skip > inLeft) skip = 1;
            in += skip;
            inLeft -= skip;
            continue;
        }
        if (error != 0) return false;
        if (flushing) return true;
        // Flushing starts only after the input is consumed without error; the next pass flushes,
        // and a clean flush ends with true.
        if (inLeft == 0) flushing = true;
    }
}

bool ConvertToWide(std::uint32_t codePage, const char* input, std::size_t length,
                   std::u16string& out) {
    const char* name = IconvNameOf(codePage);
    if (name == nullptr) return false;
    iconv_t descriptor = ThreadIconvCache().Get(name, true);
    if (descriptor == IconvCache::kInvalid) return false;
    return RunIconv(
        descriptor, input, length,
        [&out](const char* bytes, std::size_t count) {
            AppendLittleEndianUnits(bytes, count, out);
        },
        [&out](const char*, std::size_t) {
            // Each rejected byte gives one U+FFFD, and conversion resumes at the following byte.
            out.push_back(kWideReplacement);
            return std::size_t{1};
        });
}

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

bool ConvertToNarrow(std::uint32_t codePage, const char16_t* input, std::size_t length,
                     std::string& out) {
    const char* name = IconvNameOf(codePage);
    if (name == nullptr) return false;
    iconv_t descriptor = ThreadIconvCache().Get(name, false);
    if (descriptor == IconvCache::kInvalid) return false;
    const bool toUtf8 = std::strcmp(name, "UTF-8") == 0;

    std::string bytes;
    // The units are serialized as little-endian bytes, two per unit, to match the descriptor's
    // UTF-16LE input.
    bytes.reserve(length * 2);
    for (std::size_t i = 0; i < length; ++i) {
        bytes.push_back(static_cast<char>(input[i] & 0xFF));
        bytes.push_back(static_cast<char>(input[i] >> 8));
    }
    auto unitAt = [](const char* p) {
        return static_cast<char16_t>(static_cast<unsigned char>(p[0]) |
                                     (static_cast<unsigned char>(p[1]) << 8));
    };
    return RunIconv(
        descriptor, bytes.data(), bytes.size(),
        [&out](const char* chunk, std::size_t count) { out.append(chunk, count); },
        [&](const char* at, std::size_t left) -> std::size_t {
            out.append(toUtf8 ? "\xEF\xBF\xBD" : "?");
            // An unconvertible pair such as D83D DE00 gives one replacement and skips 4 bytes; a
            // lone D800 gives one replacement and skips 2 bytes, so the next unit is converted
            // normally.
            if (left >= 4 && IsHighSurrogate(unitAt(at)) && IsLowSurrogate(unitAt(at + 2)))
                return 4;
            return 2;
        });
}

}  // namespace

int MultiByteToWide(std::uint32_t codePage, const char* input, std::ptrdiff_t inputLength,
                    char16_t* output, std::size_t capacity) {
    if (input == nullptr || inputLength == 0 || inputLength < -1) return 0;
    if (output == nullptr && capacity != 0) return 0;
    // With -1 the NUL counts: "ab" is 3 bytes and gives 3 units, so a size query answers 3.
    std::size_t length =
        inputLength == -1 ? std::strlen(input) + 1 : static_cast<std::size_t>(inputLength);
    std::u16string units;
    if (!ConvertToWide(codePage, input, length, units)) return 0;
    // A conversion that yields nothing, or more than an int can report, answers 0 like a failure.
    if (units.empty() || units.size() > static_cast<std::size_t>(INT_MAX)) return 0;
    // The size query has already done the full conversion; its result is discarded here.
    if (capacity == 0) return static_cast<int>(units.size());
    // When the buffer is too small, nothing is written to output.
    if (capacity < units.size()) return 0;
    std::memcpy(output, units.data(), units.size() * sizeof(char16_t));
    return static_cast<int>(units.size());
}

int WideToMultiByte(std::uint32_t codePage, const char16_t* input, std::ptrdiff_t inputLength,
                    char* output, std::size_t capacity) {
    if (input == nullptr || inputLength == 0 || inputLength < -1) return 0;
    if (output == nullptr && capacity != 0) return 0;
    std::size_t length = 0;
    if (inputLength == -1) {
        while (input[length] != 0) ++length;
        ++length;
    } else {
        length = static_cast<std::size_t>(inputLength);
    }
    std::string bytes;
    if (!ConvertToNarrow(codePage, input, length, bytes)) return 0;
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT_MAX)) return 0;
    if (capacity == 0) return static_cast<int>(bytes.size());
    if (capacity < bytes.size()) return 0;
    std::memcpy(output, bytes.data(), bytes.size());
    return static_cast<int>(bytes.size());
}

bool IsCodePageSupported(std::uint32_t codePage) {
    const char* name = IconvNameOf(codePage);
    // Only the to-wide direction is checked, and the check opens and caches that descriptor on the
    // calling thread.
    return name != nullptr && ThreadIconvCache().Get(name, true) != IconvCache::kInvalid;
}

std::uint32_t GetProcessAnsiCodePage() { return g_processAnsiCodePage.load(); }

void SetProcessAnsiCodePage(std::uint32_t codePage) { g_processAnsiCodePage.store(codePage); }

std::uint32_t GetThreadAnsiCodePage() {
    std::uint32_t own = t_threadAnsiCodePage;
    // A stored 0 means the thread has no page of its own.
    return own != 0 ? own : GetProcessAnsiCodePage();
}

void SetThreadAnsiCodePage(std::uint32_t codePage) {
    // 0 and 3 would name the thread page by itself: follow the process page.
    t_threadAnsiCodePage = (codePage == kThreadAnsiCodePage) ? 0 : codePage;
}

void ResetThreadAnsiCodePage() { t_threadAnsiCodePage = 0; }

}  // namespace capsdb::platform
