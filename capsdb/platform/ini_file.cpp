/*
 * Reads up to kMaxProfileFileBytes of a file, turns the bytes into UTF-16 through WidePath, and
 * walks them line by line, first for a section header and then for a key=value line within it.
 * FindProfileValue does the parsing on text already in memory. GetPrivateProfileString adds the
 * file read, the fall-back to the default text and the cut to bufferChars - 1.
 */
#include "capsdb/platform/ini_file.h"

#include "capsdb/platform/path.h"

#include <algorithm>
#include <cstdio>
#include <memory>

namespace capsdb::platform {

namespace {

bool IsBlank(char16_t unit) { return unit == u' ' || unit == u'\t'; }

std::u16string_view Trim(std::u16string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

// Only ASCII A-Z fold, so other letters must match exactly.
char16_t FoldCase(char16_t unit) {
    return (unit >= u'A' && unit <= u'Z') ? unit + (u'a' - u'A') : unit;
}

bool SameName(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (FoldCase(a[i]) != FoldCase(b[i])) return false;
    }
    return true;
}

// A file that cannot be opened gives an empty text, which holds no section; a read error stops the
// loop with what was read so far.
std::string ReadFileStart(const std::string& path) {
    std::unique_ptr<std::FILE, decltype(&std::fclose)> file(std::fopen(path.c_str(), "rb"),
                                                            &std::fclose);
    if (!file) return {};
    std::string content;
    char chunk[8192];
    // A longer file is cut at exactly the limit, possibly in the middle of a line or of a UTF-8
    // sequence.
    while (content.size() < kMaxProfileFileBytes) {
        const std::size_t wanted = std::min(sizeof chunk, kMaxProfileFileBytes - content.size());
        const std::size_t got = std::fread(chunk, 1, wanted, file.get());
        if (got == 0) break;
        content.append(chunk, got);
    }
    return content;
}

}  // namespace

std::optional<std::u16string> FindProfileValue(std::string_view content,
                                               std::u16string_view section,
                                               std::u16string_view key) {
    // The byte-order mark is dropped before the conversion so that it cannot become part of the
    // first line.
    if (content.substr(0, 3) == "\xEF\xBB\xBF") content.remove_prefix(3);
    const std::u16string text = WidePath(content);
    const std::u16string_view wantedSection = Trim(section);
    const std::u16string_view wantedKey = Trim(key);

    bool inSection = false;
    std::size_t start = 0;
    // The <= lets a last line without a newline be read. Example: "a\nb" (size 3) gives "a" with
    // start 2, then "b" with end 3 and start 4, which ends the loop.
    while (start <= text.size()) {
        std::size_t end = text.find(u'\n', start);
        if (end == std::u16string::npos) end = text.size();
        std::u16string_view line(text.data() + start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == u'\r') line.remove_suffix(1);
        line = Trim(line);

        if (!line.empty() && line.front() == u'[') {
            if (inSection) return std::nullopt;  // only the first matching section counts
            // A header without ']' takes the rest of its line as the name, so "[Main" matches the
            // section Main.
            std::u16string_view name = line.substr(1);
            const std::size_t close = name.find(u']');
            if (close != std::u16string_view::npos) name = name.substr(0, close);
            inSection = SameName(Trim(name), wantedSection);
            continue;
        }
        if (!inSection) continue;
        const std::size_t equals = line.find(u'=');
        // Lines without '=' in the section are skipped; blanks alone are trimmed, so a line ";
        // a=b" is read as the key "; a".
        if (equals == std::u16string_view::npos) continue;
        if (SameName(Trim(line.substr(0, equals)), wantedKey)) {
            // Only the first '=' splits the line, so "k=a=b" gives "a=b".
            return std::u16string(Trim(line.substr(equals + 1)));
        }
    }
    return std::nullopt;
}

std::u16string GetPrivateProfileString(std::u16string_view section, std::u16string_view key,
                                       std::u16string_view defaultText, std::size_t bufferChars,
                                       const std::string& filePath) noexcept {
    try {
        // With no room even for a NUL the answer is empty, and the file is not read.
        if (bufferChars == 0) return {};
        std::u16string value;
        std::optional<std::u16string> found;
        // An empty filePath skips the read and leads to the default text.
        if (!filePath.empty()) found = FindProfileValue(ReadFileStart(filePath), section, key);
        value = found ? std::move(*found) : std::u16string(defaultText);
        // Example: bufferChars 4 and the value "abcdef" keep "abc", three units plus the place a
        // NUL would take.
        if (value.size() > bufferChars - 1) value.resize(bufferChars - 1);
        return value;
    } catch (...) {
        return {};
    }
}

}  // namespace capsdb::platform
