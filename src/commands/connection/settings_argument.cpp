/*
 * Parses the settings argument with the shared record reader. kFields pairs each member name with
 * the setter that reads it, and read_record applies them to an object or an array. Any Refusal
 * thrown by a setter or by the reader becomes the failure of the returned Result. Numbers must be
 * integers that fit a u32; the mode accepts a bare string or a one-member map.
 */
#include "commands/connection/settings_argument.hpp"

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "commands/support/json_record_reader.hpp"

namespace qm::commands {
namespace {

using state::ConnectionSettings;
using state::MonitorMode;

using Refusal = JsonRefusal;

std::uint32_t read_u32(const Json& value) {
    constexpr std::uint64_t maximum = std::numeric_limits<std::uint32_t>::max();
    if (!value.is_number_integer()) throw Refusal{invalid_type(value, "u32")};
    // Signed and unsigned JSON integers are each checked in their own width before narrowing. For
    // example, -1 is refused as an invalid value, and so is 4294967296 although it is an integer.
    if (value.is_number_unsigned()
            ? value.get<std::uint64_t>() > maximum
            : value.get<std::int64_t>() < 0 || value.get<std::int64_t>() > std::int64_t{maximum}) {
        throw Refusal{invalid_value(value, "u32")};
    }
    return value.get<std::uint32_t>();
}

MonitorMode mode_named(const std::string& name) {
    const std::optional<MonitorMode> mode = state::monitor_mode_from_text(name);
    if (!mode) throw Refusal{"unknown variant `" + name + "`, expected `subscription` or `polling`"};
    return *mode;
}

MonitorMode read_mode(const Json& value) {
    if (value.is_string()) return mode_named(value.get_ref<const std::string&>());
    if (!value.is_object()) throw Refusal{invalid_type(value, "string or map")};
    // The map form is a tagged unit variant: {"polling": null} is accepted, while {} or a map with
    // two keys is refused.
    if (value.size() != 1) throw Refusal{invalid_value(value, "map with a single key")};
    const auto only = value.items().begin();
    const MonitorMode mode = mode_named(only.key());
    // Checked after the name, so an unknown key is reported as an unknown variant before its value
    // is looked at.
    if (!only.value().is_null()) throw Refusal{invalid_type(only.value(), "unit")};
    return mode;
}

// In member order, which is also the order of the array form.
constexpr std::array<RecordMember<ConnectionSettings>, 6> kFields{{
    {"connect_timeout_secs", [](const Json& v, ConnectionSettings& s) { s.connect_timeout_secs = read_u32(v); }},
    {"request_timeout_secs", [](const Json& v, ConnectionSettings& s) { s.request_timeout_secs = read_u32(v); }},
    {"session_timeout_secs", [](const Json& v, ConnectionSettings& s) { s.session_timeout_secs = read_u32(v); }},
    {"connect_retries", [](const Json& v, ConnectionSettings& s) { s.connect_retries = read_u32(v); }},
    {"monitor_mode", [](const Json& v, ConnectionSettings& s) { s.monitor_mode = read_mode(v); }},
    {"poll_interval_ms", [](const Json& v, ConnectionSettings& s) { s.poll_interval_ms = read_u32(v); }},
}};

}  // namespace

convert::Result<ConnectionSettings> connection_settings_from_json(const Json& value) {
    using Outcome = convert::Result<ConnectionSettings>;
    try {
        return Outcome::success(read_record(value, kFields, "ConnectionSettings"));
    } catch (const Refusal& refusal) {
        return Outcome::failure(refusal.reason);
    }
}

}  // namespace qm::commands
