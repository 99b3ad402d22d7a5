#include "commands/monitor/monitoring_restart.hpp"

namespace qm::commands {

// Not built yet: monitoring is started by its own commands once they exist.
asio::awaitable<void> restart_connection_monitoring(std::shared_ptr<shell::AppHandle>, std::shared_ptr<state::AppState>,
                                                    std::string, state::MonitorMode) {
    co_return;
}

}  // namespace qm::commands
