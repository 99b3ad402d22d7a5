#pragma once
// Live monitoring of one connection's saved nodes, as the connection lifecycle starts and stops it.
#include <asio/awaitable.hpp>
#include <memory>
#include <string>

namespace qm {
class AppHandle;
}
namespace qm::state {
class AppState;
}

namespace qm::commands {

// Starts watching the connection's monitored saved nodes in the configured mode: the polling task, or the one
// subscription with one monitored item per flagged node (sent in chunks of the server's MaxMonitoredItemsPerCall,
// else 1,000, all under the connection's monitoring lock). Reports nothing.
asio::awaitable<void> start_connection_monitoring(std::string connection_id, std::shared_ptr<state::AppState> state,
                                                  std::shared_ptr<AppHandle> app);

// Takes the connection's polling task out of its entry and aborts it without waiting; nothing for an unknown id
// or a connection without one.
void stop_connection_monitoring(state::AppState& state, const std::string& connection_id);

}  // namespace qm::commands
