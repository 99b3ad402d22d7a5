/*
 * Implements start_monitoring and stop_monitoring for one saved node. Each call looks the node up,
 * waits for its connection's monitoring lock and then looks it up again. It changes the server
 * side, writes the monitored flag's row on the blocking pool, and only then updates the map and
 * replies the record. LockedSavedNode keeps the lock for the whole command, so monitoring changes
 * on one connection do not interleave.
 */
#include <optional>

#include "base/storage_error.hpp"
#include "commands/monitor/monitor_command_bodies.hpp"
#include "commands/monitor/polling_task.hpp"
#include "commands/monitor/subscription_monitoring.hpp"
#include "commands/support/command_error.hpp"
#include "state/app_state.hpp"
#include "state/blocking_work.hpp"
#include "storage/monitored_flag_store.hpp"

namespace qm::commands {
namespace {

state::SavedNode saved_node_or_fail(const state::AppState& state, const std::string& id) {
    std::optional<state::SavedNode> node = state.saved_nodes().get(id);
    // A missing id becomes the command's error reply.
    if (!node) throw CommandError("saved node '" + id + "' not found");
    return std::move(*node);
}

// The saved node as it is once its connection's monitoring lock is held (it may have gone while waiting).
struct LockedSavedNode {
    state::LifecycleLock lock;
    state::SavedNode node;
};

asio::awaitable<LockedSavedNode> lock_saved_node(state::AppState& state, const std::string& id) {
    // The node is read twice: first to learn which connection's lock to wait for, then again once
    // the lock is held. It may have been removed while waiting, in which case the second lookup
    // throws.
    state::LifecycleLock lock = co_await state.monitoring_locks().lock(saved_node_or_fail(state, id).connection_id);
    co_return LockedSavedNode{std::move(lock), saved_node_or_fail(state, id)};
}

// The flag's row; a failure is the command's reply.
void write_flag(state::AppState& state, const std::string& id, bool monitored) {
    state.with_db([&](storage::Database& database) { storage::set_saved_node_monitored(database, id, monitored); });
}

// Sets the flag in the map and replies the record as it is there now.
Json set_flag_and_reply(state::AppState& state, const std::string& id, bool monitored) {
    state.saved_nodes().update_entry(id, [&](state::SavedNode& node) { node.monitored = monitored; });
    std::optional<state::SavedNode> node = state.saved_nodes().get(id);
    // The reply reads the record back after the update and fails if the id is no longer in the
    // map.
    if (!node) throw CommandError("saved node '" + id + "' no longer exists");
    return state::to_json(*node);
}

}  // namespace

asio::awaitable<Json> start_monitoring(CommandContext& context, const SavedNodeIdArguments& arguments) {
    const std::shared_ptr<state::AppState> state = context.state;
    const std::string id = arguments.saved_node_id;
    const LockedSavedNode locked = co_await lock_saved_node(*state, id);
    const state::SavedNode& node = locked.node;
    // In subscription mode, the subscription and the node's item exist on the server before the
    // row says monitored.
    const bool subscription = state->settings().monitor_mode == state::MonitorMode::subscription;
    if (subscription) {
        co_await start_subscription(locked.lock, state, context.app, node.connection_id);
        co_await add_monitored_items(locked.lock, state, node.connection_id, node.node_id);
    } else {
        spawn_polling_task(state, context.app, node.connection_id);
    }
    // The storage error is kept and handled after the catch, because a co_await cannot appear
    // inside a handler and the rollback below needs one.
    std::optional<std::string> failure;
    try {
        co_await state::run_blocking([&] { write_flag(*state, id, true); });
    } catch (const storage::StorageError& error) {
        failure = error.what();
    }
    if (failure) {
        // Not monitored after all: the item made for it goes again.
        if (subscription && !node.monitored) co_await unmonitor(locked.lock, state, node.connection_id, node.node_id);
        throw CommandError(*failure);
    }
    co_return set_flag_and_reply(*state, id, true);
}

asio::awaitable<Json> stop_monitoring(CommandContext& context, const SavedNodeIdArguments& arguments) {
    const std::shared_ptr<state::AppState> state = context.state;
    const std::string id = arguments.saved_node_id;
    const LockedSavedNode locked = co_await lock_saved_node(*state, id);
    const state::SavedNode& node = locked.node;
    // The order here is the reverse of start_monitoring: the row is written first, so a failed
    // write leaves the server item in place.
    try {
        co_await state::run_blocking([&] { write_flag(*state, id, false); });
    } catch (const storage::StorageError& error) {
        throw CommandError(error.what());
    }
    // Only subscription mode has a server item to remove.
    if (state->settings().monitor_mode == state::MonitorMode::subscription)
        co_await unmonitor(locked.lock, state, node.connection_id, node.node_id);
    co_return set_flag_and_reply(*state, id, false);
}

}  // namespace qm::commands
