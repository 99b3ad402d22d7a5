#include "commands/monitor/monitoring_restart.hpp"

namespace qm::commands {

// Does nothing yet: stopping and restarting monitoring comes with the monitoring services.
asio::awaitable<void> restart_connection_monitoring(std::shared_ptr<shell::AppHandle>, std::shared_ptr<state::AppState>,
                                                    std::string, state::MonitorMode) {
    co_return;
}

}  // namespace qm::commands
