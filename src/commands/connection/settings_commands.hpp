#pragma once
// The bodies of get_connection_settings and set_connection_settings.
#include <asio/awaitable.hpp>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "commands/connection/connection_arguments.hpp"
#include "commands/support/command.hpp"
#include "state/app_state.hpp"

namespace qm::commands {

// Switches one connected connection's monitoring to the new mode (restart_connection_monitoring; tests put a
// recorder in its place).
using MonitoringRestart =
    std::function<asio::awaitable<void>(std::shared_ptr<AppHandle> app, std::shared_ptr<state::AppState> state,
                                        std::string connection_id, state::MonitorMode mode)>;

// The record the state holds now.
asio::awaitable<Json> get_connection_settings(CommandContext& context, const NoArguments& arguments);

// Reads the record, brings it into its limits, writes the six rows (one statement each; the first failure ends
// the command), puts the record into the state, and when the mode changed restarts monitoring on every
// connection that is connected at that moment, one after the other. Answers the record as stored.
asio::awaitable<Json> set_connection_settings(CommandContext& context, const ConnectionSettingsArguments& arguments);
asio::awaitable<Json> set_connection_settings_with(CommandContext& context,
                                                   const ConnectionSettingsArguments& arguments,
                                                   MonitoringRestart restart);

// The ids of the connections whose connected flag is set, in the map's walk order.
std::vector<std::string> collect_connection_ids(const state::AppState& state);

}  // namespace qm::commands
