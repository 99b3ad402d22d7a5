#pragma once
// Putting a newly opened session into a connection's entry: connected, with the session, its event loop and
// the chosen security mode, and no subscription or monitored items until monitoring starts again.
#include <asio/awaitable.hpp>
#include <memory>
#include <string>

#include "commands/connection/session_opening.hpp"
#include "state/connection_entry.hpp"

namespace qm::state {
class AppState;
}

namespace qm::commands {

// Gives back what the entry held before (to be released outside the map's lock).
struct ReplacedLiveParts {
    std::shared_ptr<opcua::Session> session;
    std::optional<state::TaskHandle> event_loop;
};
ReplacedLiveParts install_session(state::ConnectionEntry& entry, OpenedSession opened);

// Installs the session in the connection's entry. When the entry has gone meanwhile, the new session is closed
// and the answer is false: a removed connection is never brought back.
asio::awaitable<bool> install_session_in_map(std::shared_ptr<state::AppState> state, std::string connection_id,
                                             OpenedSession opened);

}  // namespace qm::commands
