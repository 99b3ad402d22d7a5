#pragma once
// The bodies of the monitor commands, registered by monitor_commands(). The ones that change a connection's
// monitors, saved nodes or live monitoring hold that connection's monitoring lock for their whole run, so that
// they never interleave on one connection.
#include <asio/awaitable.hpp>

#include "base/json.hpp"
#include "commands/monitor/monitor_arguments.hpp"
#include "commands/support/argument_record.hpp"
#include "commands/support/command_context.hpp"

namespace qm::commands {

// Monitors: the row is written before the map changes, and a failed write is the reply.
asio::awaitable<Json> create_monitor(CommandContext& context, const CreateMonitorArguments& arguments);
asio::awaitable<Json> list_monitors(CommandContext& context, const NoArguments& arguments);
// Ends the live monitoring of the monitor's nodes, then deletes its nodes and itself in one transaction; the
// maps change only after it committed.
asio::awaitable<Json> delete_monitor(CommandContext& context, const MonitorIdArguments& arguments);

// Saved nodes: a failed write is the reply, and what the call put into the maps is taken out again.
asio::awaitable<Json> save_node(CommandContext& context, const SaveNodeArguments& arguments);
asio::awaitable<Json> list_saved_nodes(CommandContext& context, const NoArguments& arguments);
asio::awaitable<Json> remove_saved_node(CommandContext& context, const SavedNodeIdArguments& arguments);

// Live monitoring of one saved node: the server side, the flag's row, then the map.
asio::awaitable<Json> start_monitoring(CommandContext& context, const SavedNodeIdArguments& arguments);
asio::awaitable<Json> stop_monitoring(CommandContext& context, const SavedNodeIdArguments& arguments);

}  // namespace qm::commands
