#include "commands/monitor/connection_monitoring.hpp"

#include <optional>
#include <vector>

#include "commands/connection/session_lookup.hpp"
#include "commands/monitor/polling_task.hpp"
#include "commands/monitor/subscription_monitoring.hpp"
#include "opcua/subscription_services.hpp"
#include "state/app_state.hpp"

namespace qm::commands {

asio::awaitable<void> start_connection_monitoring(std::string connection_id, std::shared_ptr<state::AppState> state,
                                                  std::shared_ptr<AppHandle> app) {
    try {
        if (state->settings().monitor_mode == state::MonitorMode::polling) {
            spawn_polling_task(state, app, connection_id);
            co_return;
        }
        // One command on the connection's monitoring, from the choice of its nodes to their last item.
        const state::LifecycleLock lock = co_await state->monitoring_locks().lock(connection_id);
        std::vector<std::string> nodes =
            state->saved_nodes().collect([&](const std::string&, const state::SavedNode& node) {
                return node.connection_id == connection_id && node.monitored ? std::optional(node.node_id)
                                                                             : std::nullopt;
            });
        if (nodes.empty()) co_return;
        co_await start_subscription(lock, state, app, connection_id);
        // As many items per request as the server takes in one call; a node the server refuses, or a request
        // that fails, leaves those nodes without values and the others go on.
        const std::shared_ptr<opcua::Session> session = session_for_connection(*state, connection_id);
        const std::size_t per_call = co_await opcua::max_monitored_items_per_call(*session);
        co_await add_monitored_items_in_chunks(lock, state, connection_id, std::move(nodes), per_call);
    } catch (const std::exception&) {
        // Reported to nobody: the connection is open, its monitoring is not.
    }
}

void stop_connection_monitoring(state::AppState& state, const std::string& connection_id) {
    std::optional<state::TaskHandle> polling;
    state.connections().update_entry(connection_id,
                                     [&](state::ConnectionEntry& entry) { polling.swap(entry.monitor_task); });
    if (polling) polling->abort();
}

}  // namespace qm::commands
