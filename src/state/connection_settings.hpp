#pragma once
// The six user settings that govern OPC UA sessions and live monitoring, their defaults and limits.
#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>

#include "base/json_fwd.hpp"
#include "state/record_fields.hpp"

namespace qm::state {

enum class MonitorMode { subscription, polling };

// "subscription" or "polling".
std::string_view monitor_mode_text(MonitorMode mode);
// The mode of exactly "subscription" or "polling"; nothing for any other text.
std::optional<MonitorMode> monitor_mode_from_text(std::string_view text);
// A mode in JSON is its text.
void to_json(Json& json, MonitorMode mode);

struct U32Limits {
    std::uint32_t minimum;
    std::uint32_t maximum;
    std::uint32_t clamp(std::uint32_t value) const {
        return value < minimum ? minimum : value > maximum ? maximum : value;
    }
};

struct ConnectionSettings {
    std::uint32_t connect_timeout_secs = 20;
    std::uint32_t request_timeout_secs = 60;
    std::uint32_t session_timeout_secs = 60;
    std::uint32_t connect_retries = 3;
    MonitorMode monitor_mode = MonitorMode::subscription;
    std::uint32_t poll_interval_ms = 1000;

    // Inclusive limits; connect_retries has only an upper one.
    static constexpr U32Limits kConnectTimeoutSecs{5, 300};
    static constexpr U32Limits kRequestTimeoutSecs{5, 600};
    static constexpr U32Limits kSessionTimeoutSecs{10, 3600};
    static constexpr U32Limits kConnectRetries{0, 10};
    static constexpr U32Limits kPollIntervalMs{100, 300000};

    // The same record with every number brought into its limits; the mode is unchanged.
    ConnectionSettings clamped() const;

    // The members of the JSON form.
    static constexpr auto fields() {
        return std::make_tuple(Field{"connect_timeout_secs", &ConnectionSettings::connect_timeout_secs},
                               Field{"request_timeout_secs", &ConnectionSettings::request_timeout_secs},
                               Field{"session_timeout_secs", &ConnectionSettings::session_timeout_secs},
                               Field{"connect_retries", &ConnectionSettings::connect_retries},
                               Field{"monitor_mode", &ConnectionSettings::monitor_mode},
                               Field{"poll_interval_ms", &ConnectionSettings::poll_interval_ms});
    }

    bool operator==(const ConnectionSettings&) const = default;
};

// {"connect_timeout_secs":…,"request_timeout_secs":…,"session_timeout_secs":…,"connect_retries":…,
//  "monitor_mode":"subscription"|"polling","poll_interval_ms":…}
Json to_json(const ConnectionSettings& settings);

}  // namespace qm::state
