#pragma once
// Switching a connected connection's monitoring to another mode.
#include <asio/awaitable.hpp>
#include <memory>
#include <string>

#include "base/app_handle.hpp"
#include "state/app_state.hpp"
#include "state/connection_settings.hpp"

namespace qm::commands {

// Stops the connection's monitoring and starts it again in `mode`. Reports nothing: whatever fails inside is
// left behind, and the caller goes on with its next connection once this has finished.
asio::awaitable<void> restart_connection_monitoring(std::shared_ptr<AppHandle> app,
                                                    std::shared_ptr<state::AppState> state, std::string connection_id,
                                                    state::MonitorMode mode);

}  // namespace qm::commands
