#include "commands/monitor/connection_monitoring.hpp"

#include <optional>

#include "state/app_state.hpp"

namespace qm::commands {

asio::awaitable<void> start_connection_monitoring(std::string, std::shared_ptr<state::AppState>,
                                                  std::shared_ptr<shell::AppHandle>) {
    // Does nothing yet: subscriptions and polling of saved nodes are built with monitoring.
    co_return;
}

void stop_connection_monitoring(state::AppState& state, const std::string& connection_id) {
    std::optional<state::TaskHandle> polling;
    state.connections().update_entry(connection_id,
                                     [&](state::ConnectionEntry& entry) { polling.swap(entry.monitor_task); });
    if (polling) polling->abort();
}

}  // namespace qm::commands
