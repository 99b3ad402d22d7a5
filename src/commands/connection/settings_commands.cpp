/*
 * Implements the two settings commands over the shared state. Reading answers the in-memory
 * record. Writing validates the JSON, clamps it, stores it in the database as blocking work,
 * replaces the in-memory record and, if the monitor mode changed, restarts monitoring on each
 * connected connection through a replaceable callback. collect_connection_ids supplies those
 * connections.
 */
#include "commands/connection/settings_commands.hpp"

#include <optional>
#include <string>
#include <utility>

#include "commands/connection/settings_argument.hpp"
#include "commands/monitor/monitoring_restart.hpp"
#include "base/argument_error.hpp"
#include "state/blocking_work.hpp"
#include "storage/settings_store.hpp"

namespace qm::commands {
namespace {

// The six rows in field order, in one transaction: a row that fails leaves none of the new values behind. Numbers in
// plain decimal digits, the mode as its text.
void store_settings(state::AppState& state, const state::ConnectionSettings& settings) {
    const std::pair<const char*, std::string> rows[] = {
        {"connect_timeout_secs", std::to_string(settings.connect_timeout_secs)},
        {"request_timeout_secs", std::to_string(settings.request_timeout_secs)},
        {"session_timeout_secs", std::to_string(settings.session_timeout_secs)},
        {"connect_retries", std::to_string(settings.connect_retries)},
        {"monitor_mode", std::string(state::monitor_mode_text(settings.monitor_mode))},
        {"poll_interval_ms", std::to_string(settings.poll_interval_ms)},
    };
    state.with_db([&](storage::Database& database) {
        storage::in_transaction(database, [&] {
            for (const auto& [key, value] : rows) storage::upsert_setting(database, key, value);
        });
    });
}

}  // namespace

std::vector<std::string> collect_connection_ids(const state::AppState& state) {
    return state.connections().collect(
        [](const std::string&, const state::ConnectionEntry& entry) -> std::optional<std::string> {
            if (!entry.connected) return std::nullopt;
            return entry.id;
        });
}

asio::awaitable<Json> get_connection_settings(CommandContext& context, const NoArguments&) {
    co_return state::to_json(context.state->settings());
}

asio::awaitable<Json> set_connection_settings(CommandContext& context, const ConnectionSettingsArguments& arguments) {
    Json reply = co_await set_connection_settings_with(context, arguments, restart_connection_monitoring);
    co_return reply;
}

asio::awaitable<Json> set_connection_settings_with(CommandContext& context,
                                                   const ConnectionSettingsArguments& arguments,
                                                   MonitoringRestart restart) {
    const convert::Result<state::ConnectionSettings> sent = connection_settings_from_json(arguments.settings);
    // The reader's reason is wrapped with the argument name and the command, so the reply says
    // which argument was wrong.
    if (!sent) throw CommandError(invalid_args("settings", context.command, sent.error()));

    // Read before set_settings replaces the record; read afterwards, it would equal the new mode
    // and no restart would ever happen.
    const state::MonitorMode old_mode = context.state->settings().monitor_mode;
    const state::ConnectionSettings settings = sent.value().clamped();
    // The store runs first: if it throws, the in-memory settings stay as they were, so state and
    // database do not diverge.
    co_await state::run_blocking([&] { store_settings(*context.state, settings); });
    context.state->set_settings(settings);

    if (settings.monitor_mode != old_mode) {
        // Only connections connected now; a disconnected one gets its monitoring when it is next connected.
        const std::vector<std::string> connected = collect_connection_ids(*context.state);
        // Each restart is awaited before the next, so connections switch one at a time. An
        // exception from one ends the command with the later ones not restarted, while the new
        // settings are already stored.
        for (const std::string& connection_id : connected) {
            co_await restart(context.app, context.state, connection_id, settings.monitor_mode);
        }
    }
    co_return state::to_json(settings);
}

}  // namespace qm::commands
