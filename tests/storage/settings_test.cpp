// Reading the connection settings at start: the number rule, the limits and the defaults.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "storage/settings_store.hpp"
#include "storage/setup.hpp"
#include "test_support.hpp"

namespace qm::storage {
namespace {

using state::ConnectionSettings;
using state::MonitorMode;
using testing::TempDir;

// The rule accepts only ASCII digits, with at most one leading plus and any number of leading
// zeros, up to 4294967295. Blanks, a minus sign, exponents, decimal points and full-width digits
// all give no number.
TEST(SettingsTest, NumberTextRule) {
    struct Case {
        std::string text;
        std::optional<std::uint32_t> number;
    };
    // Leading zeros do not count against the range: the 22-character text of 4294967295 still
    // parses, while 4294967296 gives nullopt.
    const Case cases[] = {
        {"0", 0u},
        {"30", 30u},
        {"+30", 30u},
        {"007", 7u},
        {"4294967295", 4294967295u},
        {"0000000000004294967295", 4294967295u},
        {"4294967296", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-1", std::nullopt},
        {"++1", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"1e3", std::nullopt},
        {"abc", std::nullopt},
        {"1.0", std::nullopt},
        {"０", std::nullopt},
    };
    for (const Case& c : cases) {
        // The text is printed in quotes so that a leading or trailing blank shows in the failure.
        EXPECT_EQ(parse_setting_u32(c.text), c.number) << "'" << c.text << "'";
    }
}

// One stored row, and the record it reads as.
struct StoredRow {
    const char* name;
    const char* key;
    const char* value_sql;  // an SQL literal
    // The whole settings record expected after a start that reads this one row.
    ConnectionSettings expected;
};

// Starts from the defaults and applies one change, so each row spells out only the field that
// differs from ConnectionSettings{}.
ConnectionSettings with(void (*change)(ConnectionSettings&)) {
    ConnectionSettings settings;
    change(settings);
    return settings;
}

// Lets gtest print a parameter as its name instead of its bytes.
void PrintTo(const StoredRow& row, std::ostream* out) { *out << row.name; }

class StoredSettingTest : public ::testing::TestWithParam<StoredRow> {};

// The first setup_app_state creates the settings table, the row is inserted raw, and the second
// start reads it.
TEST_P(StoredSettingTest, ReadsWithDefaultsAndLimits) {
    TempDir temp;
    const auto file = temp.path() / "quillmarden.db";
    setup_app_state(temp.path());
    const StoredRow& row = GetParam();
    // value_sql is pasted in as it stands, so it must be a whole SQL literal such as 'abc' or
    // X'3330'.
    const std::string insert =
        std::string("INSERT INTO settings (key, value) VALUES ('") + row.key + "', " + row.value_sql + ");";
    testing::exec_sql(file, insert);
    const auto stored_before = testing::query(file, "SELECT value FROM settings");

    const auto state = setup_app_state(temp.path());

    EXPECT_EQ(state->settings(), row.expected);
    // The start-up read writes nothing back.
    EXPECT_EQ(testing::query(file, "SELECT value FROM settings"), stored_before);
}

// Numbers outside a setting's range are clamped to the nearer limit: connect timeout 0 reads 5 and
// 100000 reads 300, and poll interval 50 reads 100, while a retry count of 0 is kept. Text that
// breaks the number rule, a blob, or a value past 4294967295 keeps the default instead. Only the
// exact text 'polling' changes the mode. The last lambda names each case after its row.
INSTANTIATE_TEST_SUITE_P(
    Rows, StoredSettingTest,
    ::testing::Values(
        StoredRow{"ConnectTimeoutZero", "connect_timeout_secs", "'0'",
                  with([](auto& s) { s.connect_timeout_secs = 5; })},
        StoredRow{"ConnectTimeoutHuge", "connect_timeout_secs", "'100000'",
                  with([](auto& s) { s.connect_timeout_secs = 300; })},
        StoredRow{"ConnectTimeoutLetters", "connect_timeout_secs", "'abc'", ConnectionSettings{}},
        StoredRow{"ConnectTimeoutNegative", "connect_timeout_secs", "'-30'", ConnectionSettings{}},
        StoredRow{"ConnectTimeoutLeadingBlank", "connect_timeout_secs", "' 30'", ConnectionSettings{}},
        StoredRow{"ConnectTimeoutEmpty", "connect_timeout_secs", "''", ConnectionSettings{}},
        StoredRow{"ConnectTimeoutPlus", "connect_timeout_secs", "'+30'",
                  with([](auto& s) { s.connect_timeout_secs = 30; })},
        StoredRow{"ConnectTimeoutTooLarge", "connect_timeout_secs", "'4294967296'", ConnectionSettings{}},
        StoredRow{"ConnectTimeoutBlob", "connect_timeout_secs", "X'3330'", ConnectionSettings{}},
        StoredRow{"SessionTimeoutLow", "session_timeout_secs", "'5'",
                  with([](auto& s) { s.session_timeout_secs = 10; })},
        StoredRow{"SessionTimeoutHigh", "session_timeout_secs", "'3601'",
                  with([](auto& s) { s.session_timeout_secs = 3600; })},
        StoredRow{"RequestTimeoutHigh", "request_timeout_secs", "'601'",
                  with([](auto& s) { s.request_timeout_secs = 600; })},
        StoredRow{"RequestTimeoutLow", "request_timeout_secs", "'4'",
                  with([](auto& s) { s.request_timeout_secs = 5; })},
        StoredRow{"RetriesZero", "connect_retries", "'0'", with([](auto& s) { s.connect_retries = 0; })},
        StoredRow{"RetriesEleven", "connect_retries", "'11'", with([](auto& s) { s.connect_retries = 10; })},
        StoredRow{"PollIntervalLow", "poll_interval_ms", "'50'", with([](auto& s) { s.poll_interval_ms = 100; })},
        StoredRow{"PollIntervalHigh", "poll_interval_ms", "'300001'",
                  with([](auto& s) { s.poll_interval_ms = 300000; })},
        StoredRow{"PollIntervalInRange", "poll_interval_ms", "'250'", with([](auto& s) { s.poll_interval_ms = 250; })},
        StoredRow{"ModePolling", "monitor_mode", "'polling'",
                  with([](auto& s) { s.monitor_mode = MonitorMode::polling; })},
        StoredRow{"ModeCapitalised", "monitor_mode", "'Polling'", ConnectionSettings{}},
        StoredRow{"ModePaddedWithBlank", "monitor_mode", "'polling '", ConnectionSettings{}},
        StoredRow{"ModeSubscription", "monitor_mode", "'subscription'", ConnectionSettings{}},
        StoredRow{"ModeEmpty", "monitor_mode", "''", ConnectionSettings{}},
        StoredRow{"OtherKeyIgnored", "theme", "'dark'", ConnectionSettings{}}),
    [](const auto& info) { return std::string(info.param.name); });

// These are the values the rows above fall back to when a stored value is refused.
TEST(SettingsTest, EmptyTableGivesDefaults) {
    TempDir temp;
    const auto settings = setup_app_state(temp.path())->settings();
    EXPECT_EQ(settings.connect_timeout_secs, 20u);
    EXPECT_EQ(settings.request_timeout_secs, 60u);
    EXPECT_EQ(settings.session_timeout_secs, 60u);
    EXPECT_EQ(settings.connect_retries, 3u);
    EXPECT_EQ(settings.monitor_mode, MonitorMode::subscription);
    EXPECT_EQ(settings.poll_interval_ms, 1000u);
}

TEST(SettingsTest, UpsertInsertsThenReplaces) {
    TempDir temp;
    const auto state = setup_app_state(temp.path());
    state->with_db([](Database& db) {
        upsert_setting(db, "poll_interval_ms", "250");
        // A second write to the same key replaces the value instead of adding a row, as the count
        // below shows.
        upsert_setting(db, "poll_interval_ms", "500");
        EXPECT_EQ(get_setting(db, "poll_interval_ms"), "500");
        EXPECT_EQ(get_setting_u32(db, "poll_interval_ms"), 500u);
        // A key never written reads as nullopt, not as an empty string.
        EXPECT_EQ(get_setting(db, "connect_retries"), std::nullopt);
    });
    EXPECT_EQ(testing::query(temp.path() / "quillmarden.db", "SELECT COUNT(*) FROM settings"), testing::Rows{{"1"}});
}

}  // namespace
}  // namespace qm::storage
