#pragma once
// Ending the live side of one connection: its monitoring, its monitored items and subscription on the server,
// its session; the entry is then marked disconnected. The database and the stored fields are not touched.
#include <asio/awaitable.hpp>
#include <memory>
#include <string>

namespace qm::state {
class AppState;
}

namespace qm::commands {

// Throws CommandError "connection '{}' not found" for an unknown id. Once the entry is found it succeeds: the
// server's failures are ignored, and the session's event loop has ended when it returns.
asio::awaitable<void> close_session(std::shared_ptr<state::AppState> state, std::string connection_id);

}  // namespace qm::commands
