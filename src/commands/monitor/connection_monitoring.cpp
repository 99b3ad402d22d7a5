#include "commands/monitor/connection_monitoring.hpp"

#include <optional>
#include <vector>

#include "commands/monitor/bounded_concurrency.hpp"
#include "commands/monitor/polling_task.hpp"
#include "commands/monitor/subscription_monitoring.hpp"
#include "state/app_state.hpp"

namespace qm::commands {

asio::awaitable<void> start_connection_monitoring(std::string connection_id, std::shared_ptr<state::AppState> state,
                                                  std::shared_ptr<shell::AppHandle> app) {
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
        // One item per request, as a single start does, but many requests in flight at once. The work and the
        // awaitable are named: a temporary with captures inside a co_await expression is destroyed twice by g++ 12.
        auto add_one = [&lock, state, connection_id](std::string node) -> asio::awaitable<void> {
            try {
                co_await add_monitored_items(lock, state, connection_id, std::move(node));
            } catch (const std::exception&) {
                // This node stays without values; the others go on.
            }
        };
        asio::awaitable<void> adding = for_each_bounded(std::move(nodes), kMonitoredItemsInFlight, std::move(add_one));
        co_await std::move(adding);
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
