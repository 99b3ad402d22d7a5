#include "commands/connection/settings_argument.hpp"

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "commands/support/json_reader_text.hpp"

namespace qm::commands {
namespace {

using state::ConnectionSettings;
using state::MonitorMode;

// The first reason a value is refused; caught once, at the top.
struct Refusal {
    std::string reason;
};

std::uint32_t read_u32(const Json& value) {
    constexpr std::uint64_t maximum = std::numeric_limits<std::uint32_t>::max();
    if (!value.is_number_integer()) throw Refusal{invalid_type(value, "u32")};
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
    if (value.size() != 1) throw Refusal{invalid_value(value, "map with a single key")};
    const auto only = value.items().begin();
    const MonitorMode mode = mode_named(only.key());
    if (!only.value().is_null()) throw Refusal{invalid_type(only.value(), "unit")};
    return mode;
}

struct Field {
    std::string_view name;
    void (*read)(const Json& value, ConnectionSettings& settings);
};

// In member order, which is also the order of the array form.
constexpr std::array<Field, 6> kFields{{
    {"connect_timeout_secs", [](const Json& v, ConnectionSettings& s) { s.connect_timeout_secs = read_u32(v); }},
    {"request_timeout_secs", [](const Json& v, ConnectionSettings& s) { s.request_timeout_secs = read_u32(v); }},
    {"session_timeout_secs", [](const Json& v, ConnectionSettings& s) { s.session_timeout_secs = read_u32(v); }},
    {"connect_retries", [](const Json& v, ConnectionSettings& s) { s.connect_retries = read_u32(v); }},
    {"monitor_mode", [](const Json& v, ConnectionSettings& s) { s.monitor_mode = read_mode(v); }},
    {"poll_interval_ms", [](const Json& v, ConnectionSettings& s) { s.poll_interval_ms = read_u32(v); }},
}};

// Members in the order they were sent: a refused value fails at once, before missing members are looked for.
ConnectionSettings read_object(const Json& object) {
    ConnectionSettings settings;
    std::array<bool, kFields.size()> seen{};
    for (const auto& member : object.items()) {
        for (std::size_t index = 0; index < kFields.size(); ++index) {
            if (kFields[index].name != member.key()) continue;
            if (seen[index]) throw Refusal{"duplicate field `" + member.key() + "`"};
            seen[index] = true;
            kFields[index].read(member.value(), settings);
        }
    }
    for (std::size_t index = 0; index < kFields.size(); ++index) {
        if (!seen[index]) throw Refusal{"missing field `" + std::string(kFields[index].name) + "`"};
    }
    return settings;
}

ConnectionSettings read_array(const Json& array) {
    ConnectionSettings settings;
    for (std::size_t index = 0; index < kFields.size(); ++index) {
        if (index == array.size()) {
            throw Refusal{"invalid length " + std::to_string(index) +
                          ", expected struct ConnectionSettings with 6 elements"};
        }
        kFields[index].read(array[index], settings);
    }
    if (array.size() > kFields.size()) {
        throw Refusal{"invalid length " + std::to_string(array.size()) + ", expected fewer elements in array"};
    }
    return settings;
}

}  // namespace

convert::Result<ConnectionSettings> connection_settings_from_json(const Json& value) {
    using Outcome = convert::Result<ConnectionSettings>;
    try {
        if (value.is_object()) return Outcome::success(read_object(value));
        if (value.is_array()) return Outcome::success(read_array(value));
        throw Refusal{invalid_type(value, "struct ConnectionSettings")};
    } catch (const Refusal& refusal) {
        return Outcome::failure(refusal.reason);
    }
}

}  // namespace qm::commands
