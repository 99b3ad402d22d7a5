#pragma once
// A connection whose session gave up reconnecting is no longer connected. When the session's event loop ends in
// SessionState::GaveUp, the connection's entry is marked not connected with the status "error: " and the
// session's last error, and loses the session and its monitoring as a disconnect takes them, so that a reconnect
// opens a new session and starts the monitoring again, and the page hears of it by a "connection-status" event.
// Memory only: the stored row is not written.
#include <asio/awaitable.hpp>
#include <memory>
#include <string>

namespace qm::opcua {
class Session;
}
namespace qm::state {
class AppState;
}
namespace qm {
class AppHandle;
}

namespace qm::commands {

// Runs the session's event loop, then marks the connection as above if the loop gave up. The mark waits for the
// connection's lifecycle lock and changes the entry only while it still holds this session: a session a
// connect, reconnect or edit installed meanwhile is left alone. An abort of the task (a disconnect, a newer
// session, a removal) ends it without a mark. Holds neither the state nor the session while the loop runs (the
// application handle it keeps, as the monitoring tasks do).
asio::awaitable<void> run_session_event_loop(std::weak_ptr<state::AppState> state, std::shared_ptr<AppHandle> app,
                                             std::string connection_id, std::weak_ptr<opcua::Session> session,
                                             asio::awaitable<void> event_loop);

}  // namespace qm::commands
