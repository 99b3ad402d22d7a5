#include <algorithm>
#include <optional>
#include <vector>

#include "base/storage_error.hpp"
#include "commands/connection/connection_texts.hpp"
#include "commands/monitor/monitor_command_bodies.hpp"
#include "commands/monitor/subscription_monitoring.hpp"
#include "commands/support/command_error.hpp"
#include "state/app_state.hpp"
#include "state/blocking_work.hpp"
#include "storage/monitor_store.hpp"
#include "storage/uuid.hpp"

namespace qm::commands {
namespace {

std::optional<state::SavedNode> saved_node_of(const state::AppState& state, const std::string& connection_id,
                                              const std::string& node_id) {
    std::vector<state::SavedNode> found =
        state.saved_nodes().collect([&](const std::string&, const state::SavedNode& node) {
            return node.connection_id == connection_id && node.node_id == node_id ? std::optional(node) : std::nullopt;
        });
    if (found.empty()) return std::nullopt;
    return std::move(found.front());
}

// The wanted monitor when it belongs to the connection, else any monitor of the connection.
std::optional<std::string> monitor_for(const state::AppState& state, const std::string& connection_id,
                                       const std::string& wanted) {
    if (!wanted.empty()) {
        const std::optional<state::MonitorInfo> monitor = state.monitors().get(wanted);
        if (monitor && monitor->connection_id == connection_id) return monitor->id;
    }
    std::vector<std::string> ids = state.monitors().collect([&](const std::string&, const state::MonitorInfo& monitor) {
        return monitor.connection_id == connection_id ? std::optional(monitor.id) : std::nullopt;
    });
    if (ids.empty()) return std::nullopt;
    return std::move(ids.front());
}

// A monitor named "default" for a connection that has none: the row, then the map.
state::MonitorInfo make_default_monitor(state::AppState& state, const std::string& connection_id) {
    state::MonitorInfo monitor{storage::new_uuid_v4(), connection_id, "default"};
    state.with_db([&](storage::Database& database) {
        storage::insert_monitor(database, monitor.id, monitor.connection_id, monitor.name);
    });
    state.monitors().insert(monitor.id, monitor);
    return monitor;
}

}  // namespace

asio::awaitable<Json> save_node(CommandContext& context, const SaveNodeArguments& arguments) {
    state::AppState& state = *context.state;
    // Saves for one connection one after the other: two at once would both make a "default" monitor, or both
    // save the same node, and the table would refuse the second. A monitor being deleted is never chosen.
    const state::LifecycleLock lock = co_await state.monitoring_locks().lock(arguments.connection_id);
    if (!state.connections().contains(arguments.connection_id))
        throw CommandError(connection_not_found(arguments.connection_id));
    if (std::optional<state::SavedNode> existing = saved_node_of(state, arguments.connection_id, arguments.node_id))
        co_return state::to_json(*existing);

    std::optional<state::MonitorInfo> made_monitor;
    try {
        std::optional<std::string> monitor_id = monitor_for(state, arguments.connection_id, arguments.monitor_id);
        if (!monitor_id) {
            made_monitor =
                co_await state::run_blocking([&] { return make_default_monitor(state, arguments.connection_id); });
            monitor_id = made_monitor->id;
        }
        state::SavedNode node{
            storage::new_uuid_v4(),       arguments.connection_id, *monitor_id,         arguments.node_id,
            arguments.browse_name,        arguments.display_name,  arguments.data_type, false,
            state.next_saved_node_place()};
        co_await state::run_blocking(
            [&] { state.with_db([&](storage::Database& database) { storage::upsert_saved_node(database, node); }); });
        state.saved_nodes().insert(node.id, node);
        co_return state::to_json(node);
    } catch (const storage::StorageError& error) {
        // A "default" monitor made for this node goes again with it.
        if (made_monitor) {
            state.monitors().erase(made_monitor->id);
            try {
                state.with_db(
                    [&](storage::Database& database) { storage::delete_monitor(database, made_monitor->id); });
            } catch (const storage::StorageError&) {
                // The reply names the first failure.
            }
        }
        throw CommandError(error.what());
    }
}

// In the order the nodes were added: the map's own order changes as it grows.
asio::awaitable<Json> list_saved_nodes(CommandContext& context, const NoArguments&) {
    std::vector<state::SavedNode> nodes = context.state->saved_nodes().values();
    std::ranges::sort(nodes, {}, &state::SavedNode::added);
    Json reply = Json::array();
    for (const state::SavedNode& node : nodes) reply.push_back(state::to_json(node));
    co_return reply;
}

asio::awaitable<Json> remove_saved_node(CommandContext& context, const SavedNodeIdArguments& arguments) {
    const std::shared_ptr<state::AppState> state = context.state;
    const std::string id = arguments.saved_node_id;
    // Under its connection's monitoring lock, so that a start or stop of the node runs wholly before or after.
    const std::optional<state::SavedNode> known = state->saved_nodes().get(id);
    std::optional<state::LifecycleLock> lock;
    if (known) lock.emplace(co_await state->monitoring_locks().lock(known->connection_id));
    try {
        co_await state::run_blocking(
            [&] { state->with_db([&](storage::Database& database) { storage::delete_saved_node(database, id); }); });
    } catch (const storage::StorageError& error) {
        throw CommandError(error.what());
    }
    const std::optional<state::SavedNode> node = state->saved_nodes().get(id);
    if (lock && node && node->monitored) co_await unmonitor(*lock, state, node->connection_id, node->node_id);
    state->saved_nodes().erase(id);
    co_return Json(nullptr);
}

}  // namespace qm::commands
