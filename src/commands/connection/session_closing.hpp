#pragma once
// Ending the live side of one connection: its monitoring, its monitored items and subscription on the server,
// its session; the entry is then marked disconnected. The database and the stored fields are not touched.
#include <asio/awaitable.hpp>
#include <memory>
#include <string>

#include "commands/connection/session_installing.hpp"
#include "state/connection_entry.hpp"

namespace qm::state {
class AppState;
}

namespace qm::commands {

// Marks the entry not connected with `status`, forgets its subscription and monitored items, and gives back its
// session and event loop (to be released outside the map's lock).
ReplacedLiveParts take_live_parts(state::ConnectionEntry& entry, std::string status);

// Throws CommandError "connection '{}' not found" for an unknown id. Once the entry is found it succeeds: the
// server's failures are ignored, and the session's event loop has ended when it returns. The goodbye requests
// (DeleteMonitoredItems, DeleteSubscriptions, CloseSession) share opcua::kGoodbyeBudget, so that a server that
// stopped answering holds up the close by that long at the most; a server known to be gone gets none of them, and
// once the budget is spent (or a request went unanswered) CloseSession alone is still sent, without waiting for its
// answer, on a connection that is still open.
asio::awaitable<void> close_session(std::shared_ptr<state::AppState> state, std::string connection_id);

}  // namespace qm::commands
