#pragma once
// The locale settings the module asks for: the current user's decimal
// separator and measurement system, and the system default locale's country
// code. Each query is answered afresh at every call and can fail (an empty
// optional). Tests set the answers, or make a query fail, in process; the
// settings are shared by all threads.
//
// Defaults: decimal separator ".", metric measurement, country code 1.
#include <cstdint>
#include <optional>
#include <string>

namespace capsdb::platform {

enum class MeasurementSystem {
    Metric,        // LOCALE_IMEASURE "0"
    UnitedStates,  // LOCALE_IMEASURE "1"
};

// The current user's decimal separator (LOCALE_SDECIMAL of the user default
// locale), a text of one or more units.
std::optional<std::u16string> QueryUserDecimalSeparator();

// The current user's measurement system (LOCALE_IMEASURE).
std::optional<MeasurementSystem> QueryUserMeasurementSystem();

// The system default locale's country code (LOCALE_ICOUNTRY as a number:
// 1 United States, 49 Germany, 81 Japan, ...).
std::optional<std::uint32_t> QuerySystemCountryCode();

// Test setters. Setting a value also makes its query succeed again.
void SetUserDecimalSeparator(std::u16string separator);
void SetUserDecimalSeparatorFails(bool fails);
void SetUserMeasurementSystem(MeasurementSystem system);
void SetUserMeasurementSystemFails(bool fails);
void SetSystemCountryCode(std::uint32_t countryCode);
void SetSystemCountryCodeFails(bool fails);

// Restores every locale setting to its default.
void ResetLocaleSettings();

}  // namespace capsdb::platform
