/*
 * Tests the process-wide locale settings that the queries answer from. By default the queries give
 * a decimal point, the metric system and country code 1. Each setter changes what every thread
 * reads. A per-setting failure switch makes only its own query return an empty optional until that
 * value is set again. ResetLocaleSettings restores every default and clears the switches.
 */
#include "capsdb/platform/locale.h"

#include <gtest/gtest.h>

#include <thread>

namespace capsdb::platform {
namespace {

class LocaleTest : public ::testing::Test {
protected:
    // Resetting in both SetUp and TearDown stops one test's values or failure switches from
    // reaching the next, whatever order the tests run in.
    void SetUp() override { ResetLocaleSettings(); }
    void TearDown() override { ResetLocaleSettings(); }
};

TEST_F(LocaleTest, DefaultsAreAPointMetricAndTheUnitedStates) {
    EXPECT_EQ(QueryUserDecimalSeparator(), std::optional<std::u16string>(u"."));
    EXPECT_EQ(QueryUserMeasurementSystem(),
              std::optional<MeasurementSystem>(MeasurementSystem::Metric));
    EXPECT_EQ(QuerySystemCountryCode(), std::optional<std::uint32_t>(1));
}

TEST_F(LocaleTest, SettersChangeEveryThreadsAnswerAndFailuresAreReported) {
    SetUserDecimalSeparator(u",");
    SetUserMeasurementSystem(MeasurementSystem::UnitedStates);
    SetSystemCountryCode(81);
    std::optional<std::u16string> separator;
    std::optional<MeasurementSystem> measurement;
    std::optional<std::uint32_t> country;
    // The queries run on a new thread, so the answers show that the settings belong to the process
    // and not to the thread. The join comes before the EXPECTs so the captured optionals are
    // written by then.
    std::thread([&] {
        separator = QueryUserDecimalSeparator();
        measurement = QueryUserMeasurementSystem();
        country = QuerySystemCountryCode();
    }).join();
    EXPECT_EQ(separator, std::optional<std::u16string>(u","));
    EXPECT_EQ(measurement, std::optional<MeasurementSystem>(MeasurementSystem::UnitedStates));
    EXPECT_EQ(country, std::optional<std::uint32_t>(81));

    SetUserDecimalSeparatorFails(true);
    SetUserMeasurementSystemFails(true);
    SetSystemCountryCodeFails(true);
    EXPECT_FALSE(QueryUserDecimalSeparator().has_value());
    EXPECT_FALSE(QueryUserMeasurementSystem().has_value());
    EXPECT_FALSE(QuerySystemCountryCode().has_value());

    // Setting a value makes its query succeed again; the others still fail.
    SetSystemCountryCode(49);
    EXPECT_EQ(QuerySystemCountryCode(), std::optional<std::uint32_t>(49));
    EXPECT_FALSE(QueryUserDecimalSeparator().has_value());

    // Reset clears the failure switches as well as the values. The separator query, still failing
    // just before, answers "." again.
    ResetLocaleSettings();
    EXPECT_EQ(QueryUserDecimalSeparator(), std::optional<std::u16string>(u"."));
    EXPECT_EQ(QueryUserMeasurementSystem(),
              std::optional<MeasurementSystem>(MeasurementSystem::Metric));
    EXPECT_EQ(QuerySystemCountryCode(), std::optional<std::uint32_t>(1));
}

}  // namespace
}  // namespace capsdb::platform
