/*
 * Implements create_monitor, list_monitors and delete_monitor over the monitors and saved-nodes
 * maps and their database rows. Create checks the trimmed name and the connection, writes the row
 * on the blocking pool, and only then inserts the monitor into the map. Delete takes the
 * connection's monitoring lock and ends live monitoring of the monitor's monitored nodes. It then
 * removes the rows in one transaction and erases the map entries afterwards, so a failed write
 * leaves the maps unchanged.
 */
#include <optional>
#include <vector>

#include "base/storage_error.hpp"
#include "commands/connection/connection_texts.hpp"
#include "commands/connection/trim_white_space.hpp"
#include "commands/monitor/monitor_command_bodies.hpp"
#include "commands/monitor/subscription_monitoring.hpp"
#include "commands/support/command_error.hpp"
#include "state/app_state.hpp"
#include "state/blocking_work.hpp"
#include "storage/monitor_store.hpp"
#include "storage/uuid.hpp"

namespace qm::commands {

asio::awaitable<Json> create_monitor(CommandContext& context, const CreateMonitorArguments& arguments) {
    state::AppState& state = *context.state;
    // Names are compared after trimming, so " A " and "A" count as the same monitor name.
    const std::string name = trim_white_space(arguments.name);
    if (name.empty()) throw CommandError("monitor name cannot be empty");
    if (!state.connections().contains(arguments.connection_id))
        throw CommandError(connection_not_found(arguments.connection_id));
    // collect yields one entry for each monitor on this connection with this name; a non-empty
    // result means the name is taken.
    const bool taken = !state.monitors()
                            .collect([&](const std::string&, const state::MonitorInfo& monitor) {
                                return monitor.connection_id == arguments.connection_id && monitor.name == name
                                           ? std::optional(true)
                                           : std::nullopt;
                            })
                            .empty();
    if (taken) throw CommandError("a monitor named '" + name + "' already exists for this connection");

    // A new version 4 UUID identifies the monitor in both the row and the map.
    state::MonitorInfo monitor{storage::new_uuid_v4(), arguments.connection_id, name};
    try {
        co_await state::run_blocking([&] {
            state.with_db([&](storage::Database& database) {
                storage::insert_monitor(database, monitor.id, monitor.connection_id, monitor.name);
            });
        });
    } catch (const storage::StorageError& error) {
        throw CommandError(error.what());
    }
    // Reached only after the row was written, so a failed write leaves the map untouched.
    state.monitors().insert(monitor.id, monitor);
    co_return state::to_json(monitor);
}

asio::awaitable<Json> list_monitors(CommandContext& context, const NoArguments&) {
    Json reply = Json::array();
    for (const state::MonitorInfo& monitor : context.state->monitors().values())
        reply.push_back(state::to_json(monitor));
    co_return reply;
}

asio::awaitable<Json> delete_monitor(CommandContext& context, const MonitorIdArguments& arguments) {
    const std::shared_ptr<state::AppState> state = context.state;
    const std::string monitor_id = arguments.monitor_id;
    // Under the connection's monitoring lock: a node saved into the monitor or started meanwhile goes with it. An
    // id that names no monitor in the map has no saved nodes there either; only its statements run.
    const std::optional<state::MonitorInfo> monitor = state->monitors().get(monitor_id);
    // The lock is optional because an unknown monitor has no connection to lock; then nodes stays
    // empty and nothing is unmonitored.
    std::optional<state::LifecycleLock> lock;
    if (monitor) lock.emplace(co_await state->monitoring_locks().lock(monitor->connection_id));
    std::vector<state::SavedNode> nodes;
    if (lock) {
        // Collected once the lock is held, so nodes saved into the monitor while waiting are
        // included.
        nodes = state->saved_nodes().collect([&](const std::string&, const state::SavedNode& node) {
            return node.monitor_id == monitor_id ? std::optional(node) : std::nullopt;
        });
    }
    if (lock) {
        std::vector<std::string> monitored;
        for (const state::SavedNode& node : nodes) {
            if (node.monitored) monitored.push_back(node.node_id);
        }
        // Only nodes flagged monitored have live items to end.
        if (!monitored.empty()) co_await unmonitor_all(*lock, state, monitor->connection_id, std::move(monitored));
    }
    try {
        co_await state::run_blocking([&] {
            state->with_db([&](storage::Database& database) {
                // The monitor's saved-node rows are deleted before its own row, inside one
                // transaction.
                storage::in_transaction(database, [&] {
                    storage::delete_monitor_saved_nodes(database, monitor_id);
                    storage::delete_monitor(database, monitor_id);
                });
            });
        });
    } catch (const storage::StorageError& error) {
        throw CommandError(error.what());
    }
    // The maps change only after the statements succeeded; for an unknown monitor id, no saved
    // nodes are erased.
    for (const state::SavedNode& node : nodes) state->saved_nodes().erase(node.id);
    state->monitors().erase(monitor_id);
    co_return Json(nullptr);
}

}  // namespace qm::commands
