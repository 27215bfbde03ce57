#include "capsdb/common/log_settings.h"

#include <limits>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "capsdb/common/module_path.h"
#include "capsdb/platform/debug_output.h"
#include "capsdb/platform/file_identity.h"
#include "capsdb/platform/ini_file.h"
#include "capsdb/platform/path.h"

namespace capsdb {

std::atomic<platform::InstanceHandle> ModuleHandle{nullptr};

namespace {

constexpr std::size_t kProfileBufferChars = 260;

// The whole text as a signed 32-bit decimal number: an optional sign and at
// least one digit, nothing else; nullopt otherwise.
std::optional<std::int32_t> ParseWholeInt32(std::u16string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == u'-' || text.front() == u'+')) {
        negative = text.front() == u'-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    const std::int64_t limit =
        negative ? -static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::min())
                 : std::numeric_limits<std::int32_t>::max();
    std::int64_t value = 0;
    for (const char16_t unit : text) {
        if (unit < u'0' || unit > u'9') return std::nullopt;
        value = value * 10 + (unit - u'0');
        if (value > limit) return std::nullopt;
    }
    return static_cast<std::int32_t>(negative ? -value : value);
}

// Reads the settings from the file (a "/"-separated path) as
// ReadLogSettingsFile describes; false when a value is not a whole number or
// the reading failed otherwise. Writes no debugger output.
bool ReadSettingsFrom(const std::u16string& path, std::int32_t& target, std::int32_t& level,
                      std::int32_t& output, std::u16string& fileName) noexcept {
    try {
        const std::string file = platform::NativePath(path);
        if (file.empty()) return true;

        const auto read = [&](std::u16string_view key) {
            return platform::GetPrivateProfileString(kLogSettingsSection, key, u"",
                                                     kProfileBufferChars, file);
        };
        const auto readNumber = [&](std::u16string_view key, std::int32_t& out) {
            std::u16string text = read(key);
            if (text.empty()) text.assign(1, u'0');
            const std::optional<std::int32_t> value = ParseWholeInt32(text);
            if (!value) throw std::invalid_argument("not a whole number");
            out = *value;
        };
        readNumber(u"target", target);
        readNumber(u"level", level);
        readNumber(u"output", output);
        std::u16string name = read(u"filename");
        if (!name.empty()) fileName = std::move(name);
        return true;
    } catch (...) {
        return false;
    }
}

// The settings file in the module's folder; empty when the folder is unknown
// (a bare file name would be looked up in whatever the working folder is).
std::u16string SettingsFilePath(platform::InstanceHandle module) {
    const std::u16string folder = GetModuleFolder(module);
    return folder.empty() ? std::u16string() : folder + kLogSettingsFileName;
}

void ReportUnreadable() noexcept { platform::OutputDebugString(u"log setting file cannot read."); }

// The settings file as it was last read: a file that is still the same file
// (same path, inode, size and write time) reads the same, so it is not opened
// again; only whether it could be read is kept, since the values are dropped.
// A file is remembered only once its write time has settled, so that a file
// written again within one tick of the file system's clock is read again.
constexpr std::int64_t kSettingsSettleSeconds = 2;

struct SettingsReading {
    std::u16string path;
    platform::FileIdentity identity;
    bool readable = true;
};

// The last reading, shared by every thread.
struct LastReading {
    std::mutex mutex;
    std::optional<SettingsReading> reading;
};

LastReading& Last() {
    static LastReading last;
    return last;
}

// Whether the last reading was of this very file, and if so whether it could
// be read.
std::optional<bool> RememberedReading(const std::u16string& path,
                                      const platform::FileIdentity& identity) {
    LastReading& last = Last();
    std::lock_guard<std::mutex> lock(last.mutex);
    if (!last.reading || last.reading->path != path || !(last.reading->identity == identity))
        return std::nullopt;
    return last.reading->readable;
}

void RememberReading(const std::u16string& path, const platform::FileIdentity& identity,
                     bool readable) {
    SettingsReading reading{path, identity, readable};
    LastReading& last = Last();
    std::lock_guard<std::mutex> lock(last.mutex);
    last.reading = std::move(reading);
}

}  // namespace

void ReadLogSettingsFile(platform::InstanceHandle module, std::int32_t& target, std::int32_t& level,
                         std::int32_t& output, std::u16string& fileName) noexcept {
    try {
        const std::u16string path = SettingsFilePath(module);
        if (!path.empty() && !ReadSettingsFrom(path, target, level, output, fileName))
            ReportUnreadable();
    } catch (...) {
        ReportUnreadable();
    }
}

bool LoadLogSettings() noexcept {
    const platform::InstanceHandle module = ModuleHandle.load();
    if (module == nullptr) return false;
    try {
        const std::u16string path = SettingsFilePath(module);
        if (path.empty()) return true;
        // No settings file: the defaults stay, silently. The change time is
        // part of the identity: a file rewritten with its modification time
        // put back is read again.
        constexpr auto kTimes = platform::FileIdentityTimes::ModificationAndChange;
        const std::optional<platform::FileIdentity> identity =
            platform::GetFileIdentity(path, kTimes);
        if (!identity) return true;
        if (const std::optional<bool> readable = RememberedReading(path, *identity)) {
            if (!*readable) ReportUnreadable();
            return true;
        }
        std::int32_t target = 0;
        std::int32_t level = 0;
        std::int32_t output = 0;
        std::u16string fileName = u"c:\\pexa_core.log";
        const bool readable = ReadSettingsFrom(path, target, level, output, fileName);
        if (!readable) ReportUnreadable();
        // The module keeps no log: the settings are dropped here.
        if (platform::IsSettled(*identity, kSettingsSettleSeconds) &&
            platform::GetFileIdentity(path, kTimes) == identity)
            RememberReading(path, *identity, readable);
    } catch (...) {
        ReportUnreadable();
    }
    return true;
}

}  // namespace capsdb
