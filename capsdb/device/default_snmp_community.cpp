/*
 * Resolves the default SNMP community in three steps: a test override held in process under a
 * mutex, then the settings file beside the module, then the shipped value. The override is the
 * only shared state. The file is read again on every call, so a change to the file applies from
 * the next call on.
 */
#include "capsdb/device/default_snmp_community.h"

#include <mutex>

#include "capsdb/common/log_settings.h"
#include "capsdb/common/module_path.h"
#include "capsdb/platform/ini_file.h"
#include "capsdb/platform/path.h"

namespace capsdb {
namespace {

// Room for a community of the port monitor's longest (32 characters) and more.
constexpr std::size_t kSettingBufferChars = 260;

// The mutex orders writes and reads of the override across threads.
struct TestSetting {
    std::mutex mutex;
    std::optional<std::u16string> community;
};

// A function-local static is built on first use, so its construction does not depend on
// static-initialization order.
TestSetting& TheTestSetting() {
    static TestSetting setting;
    return setting;
}

std::u16string ReadSettingsFile() {
    const std::u16string folder = GetModuleFolder(ModuleHandle.load());
    // An unknown module folder or an unconvertible path gives an empty text, which sends the
    // caller on to the shipped value.
    if (folder.empty()) return {};
    const std::string file = platform::NativePath(folder + kDeviceSettingsFileName);
    if (file.empty()) return {};
    return platform::GetPrivateProfileString(kSnmpSettingsSection, kDefaultSnmpCommunityKey, u"",
                                             kSettingBufferChars, file);
}

}  // namespace

std::u16string DefaultSnmpCommunity() {
    std::u16string community;
    {
        TestSetting& setting = TheTestSetting();
        std::lock_guard<std::mutex> lock(setting.mutex);
        // The override is copied under the lock, and the lock is released before any file read.
        if (setting.community) community = *setting.community;
    }
    // An empty override is treated like no override and falls through to the file.
    if (community.empty()) community = ReadSettingsFile();
    if (community.empty()) community = kShippedSnmpCommunity;
    return community;
}

void SetDefaultSnmpCommunityForTesting(std::optional<std::u16string> community) {
    TestSetting& setting = TheTestSetting();
    std::lock_guard<std::mutex> lock(setting.mutex);
    setting.community = std::move(community);
}

}  // namespace capsdb
