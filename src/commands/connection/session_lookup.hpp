#pragma once
// A connection's open session, for the commands that talk to its server.
#include <memory>
#include <string>

#include "opcua/session.hpp"

namespace qm::state {
class AppState;
}

namespace qm::commands {

// A new reference to the session. Throws CommandError: "connection '{}' not found" (the id),
// "connection '{}' is not connected" or "connection '{}' has no active session" (the connection's name).
std::shared_ptr<opcua::Session> session_for_connection(const state::AppState& state, const std::string& connection_id);

}  // namespace qm::commands
