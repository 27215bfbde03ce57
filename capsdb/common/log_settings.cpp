#include "capsdb/common/log_settings.h"

#include <limits>
#include <optional>
#include <stdexcept>

#include "capsdb/common/module_path.h"
#include "capsdb/platform/debug_output.h"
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

}  // namespace

void ReadLogSettingsFile(platform::InstanceHandle module, std::int32_t& target, std::int32_t& level,
                         std::int32_t& output, std::u16string& fileName) noexcept {
    try {
        // Without the module's folder there is no settings file to read (a bare
        // file name would be looked up in whatever the working folder is).
        const std::u16string folder = GetModuleFolder(module);
        if (folder.empty()) return;
        const std::string file = platform::NativePath(folder + kLogSettingsFileName);
        if (file.empty()) return;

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
    } catch (...) {
        platform::OutputDebugString(u"log setting file cannot read.");
    }
}

bool LoadLogSettings() noexcept {
    const platform::InstanceHandle module = ModuleHandle.load();
    if (module == nullptr) return false;
    // The settings file is read once per module handle: what it says is
    // dropped anyway, and every entry point would otherwise open it again.
    static std::atomic<platform::InstanceHandle> readFor{nullptr};
    if (readFor.exchange(module) == module) return true;
    std::int32_t target = 0;
    std::int32_t level = 0;
    std::int32_t output = 0;
    std::u16string fileName;
    try {
        fileName = u"c:\\pexa_core.log";
    } catch (...) {
    }
    ReadLogSettingsFile(module, target, level, output, fileName);
    // The module keeps no log: the settings are dropped here.
    return true;
}

}  // namespace capsdb
