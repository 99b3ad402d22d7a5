// The records' JSON forms and the settings limits.
#include <gtest/gtest.h>

#include "base/json.hpp"
#include "state/connection_settings.hpp"
#include "state/monitor_info.hpp"
#include "state/saved_node.hpp"

namespace qm::state {
namespace {

// Each record's JSON lists its fields in declaration order, so the expected text is compared byte
// for byte.
TEST(RecordsTest, JsonFormsKeepFieldOrder) {
    EXPECT_EQ(to_json_text(to_json(MonitorInfo{"m1", "c1", "default"})),
              R"({"id":"m1","connection_id":"c1","name":"default"})");
    EXPECT_EQ(to_json_text(to_json(SavedNode{"s1", "c1", "m1", "ns=2;s=A", "2:A", "A", "Double", true})),
              R"({"id":"s1","connection_id":"c1","monitor_id":"m1","node_id":"ns=2;s=A","browse_name":"2:A",)"
              R"("display_name":"A","data_type":"Double","monitored":true})");
    // A default ConnectionSettings serialises as 20, 60, 60, 3, subscription and 1000, with the
    // mode written as its text.
    EXPECT_EQ(to_json_text(to_json(ConnectionSettings{})),
              R"({"connect_timeout_secs":20,"request_timeout_secs":60,"session_timeout_secs":60,)"
              R"("connect_retries":3,"monitor_mode":"subscription","poll_interval_ms":1000})");
    ConnectionSettings polling;
    polling.monitor_mode = MonitorMode::polling;
    EXPECT_EQ(to_json(polling)["monitor_mode"], "polling");
}

TEST(RecordsTest, SettingsClampToTheirLimits) {
    // The aggregate order is connect, request and session timeouts, retries, mode, then poll
    // interval. Zeros rise to the lower limits 5, 5, 10, 0 and 100, and the mode is left
    // untouched.
    ConnectionSettings low{0, 0, 0, 0, MonitorMode::polling, 0};
    EXPECT_EQ(low.clamped(), (ConnectionSettings{5, 5, 10, 0, MonitorMode::polling, 100}));
    // Values past the upper limits, including the largest 32-bit unsigned value, fall to 300, 600,
    // 3600, 10 and 300000.
    ConnectionSettings high{4294967295u, 601, 3601, 11, MonitorMode::subscription, 300001};
    EXPECT_EQ(high.clamped(), (ConnectionSettings{300, 600, 3600, 10, MonitorMode::subscription, 300000}));
    ConnectionSettings inside{30, 120, 600, 5, MonitorMode::subscription, 250};
    // Values already inside every range come back unchanged.
    EXPECT_EQ(inside.clamped(), inside);
}

TEST(RecordsTest, MonitorModeTexts) {
    EXPECT_EQ(monitor_mode_text(MonitorMode::subscription), "subscription");
    EXPECT_EQ(monitor_mode_text(MonitorMode::polling), "polling");
    EXPECT_EQ(monitor_mode_from_text("polling"), MonitorMode::polling);
    EXPECT_EQ(monitor_mode_from_text("subscription"), MonitorMode::subscription);
    // Parsing is case-sensitive and rejects the empty text.
    EXPECT_EQ(monitor_mode_from_text("Polling"), std::nullopt);
    EXPECT_EQ(monitor_mode_from_text(""), std::nullopt);
}

}  // namespace
}  // namespace qm::state
