/*
 * Converts monitor modes to and from their text, and brings connection settings into their limits
 * and their JSON form. The JSON writer follows the field list of ConnectionSettings.
 */
#include "state/connection_settings.hpp"

#include "state/fields_json.hpp"

namespace qm::state {

std::string_view monitor_mode_text(MonitorMode mode) {
    return mode == MonitorMode::polling ? "polling" : "subscription";
}

std::optional<MonitorMode> monitor_mode_from_text(std::string_view text) {
    if (text == "subscription") {
        return MonitorMode::subscription;
    }
    if (text == "polling") {
        return MonitorMode::polling;
    }
    // Matching is exact and case-sensitive, so "Polling" gives nothing.
    return std::nullopt;
}

ConnectionSettings ConnectionSettings::clamped() const {
    ConnectionSettings result = *this;
    // Each limit is inclusive: a connect timeout of 2 becomes 5, and one of 400 becomes 300.
    result.connect_timeout_secs = kConnectTimeoutSecs.clamp(connect_timeout_secs);
    result.request_timeout_secs = kRequestTimeoutSecs.clamp(request_timeout_secs);
    result.session_timeout_secs = kSessionTimeoutSecs.clamp(session_timeout_secs);
    result.connect_retries = kConnectRetries.clamp(connect_retries);
    result.poll_interval_ms = kPollIntervalMs.clamp(poll_interval_ms);
    return result;
}

void to_json(Json& json, MonitorMode mode) { json = monitor_mode_text(mode); }

Json to_json(const ConnectionSettings& settings) { return fields_json(settings); }

}  // namespace qm::state
