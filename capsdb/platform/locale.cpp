/*
 * Keeps one process-wide set of locale answers in memory, guarded by one mutex, rather than asking
 * the system. Each Query function returns the stored value, or nullopt while that value's failure
 * flag is set; the Set functions change a value or force its failure. Setting a value clears its
 * flag, and ResetLocaleSettings puts back the defaults.
 */
#include "capsdb/platform/locale.h"

#include <mutex>
#include <utility>

namespace capsdb::platform {
namespace {

// The defaults are "." as the separator, metric, country code 1, and no failures.
struct LocaleSettings {
    std::u16string decimalSeparator = u".";
    bool decimalSeparatorFails = false;
    MeasurementSystem measurement = MeasurementSystem::Metric;
    bool measurementFails = false;
    std::uint32_t countryCode = 1;
    bool countryCodeFails = false;
};

// One mutex guards all fields, so a query never sees a separator half written by a setter.
std::mutex g_mutex;

LocaleSettings& Settings() {
    // A function-local static is built on first use, so it does not depend on the order in which
    // globals of different files are constructed.
    static LocaleSettings settings;
    return settings;
}

}  // namespace

std::optional<std::u16string> QueryUserDecimalSeparator() {
    std::lock_guard<std::mutex> lock(g_mutex);
    const LocaleSettings& settings = Settings();
    if (settings.decimalSeparatorFails) return std::nullopt;
    // The copy is made under the lock, so the caller's text stays valid whatever a later setter
    // does.
    return settings.decimalSeparator;
}

std::optional<MeasurementSystem> QueryUserMeasurementSystem() {
    std::lock_guard<std::mutex> lock(g_mutex);
    const LocaleSettings& settings = Settings();
    if (settings.measurementFails) return std::nullopt;
    return settings.measurement;
}

std::optional<std::uint32_t> QuerySystemCountryCode() {
    std::lock_guard<std::mutex> lock(g_mutex);
    const LocaleSettings& settings = Settings();
    if (settings.countryCodeFails) return std::nullopt;
    return settings.countryCode;
}

void SetUserDecimalSeparator(std::u16string separator) {
    std::lock_guard<std::mutex> lock(g_mutex);
    Settings().decimalSeparator = std::move(separator);
    Settings().decimalSeparatorFails = false;
}

// Only the flag changes: the stored separator stays, and clearing the flag makes it show again.
void SetUserDecimalSeparatorFails(bool fails) {
    std::lock_guard<std::mutex> lock(g_mutex);
    Settings().decimalSeparatorFails = fails;
}

void SetUserMeasurementSystem(MeasurementSystem system) {
    std::lock_guard<std::mutex> lock(g_mutex);
    Settings().measurement = system;
    Settings().measurementFails = false;
}

void SetUserMeasurementSystemFails(bool fails) {
    std::lock_guard<std::mutex> lock(g_mutex);
    Settings().measurementFails = fails;
}

void SetSystemCountryCode(std::uint32_t countryCode) {
    std::lock_guard<std::mutex> lock(g_mutex);
    Settings().countryCode = countryCode;
    Settings().countryCodeFails = false;
}

void SetSystemCountryCodeFails(bool fails) {
    std::lock_guard<std::mutex> lock(g_mutex);
    Settings().countryCodeFails = fails;
}

void ResetLocaleSettings() {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Replacing the whole struct resets every value and every failure flag in one step.
    Settings() = LocaleSettings{};
}

}  // namespace capsdb::platform
