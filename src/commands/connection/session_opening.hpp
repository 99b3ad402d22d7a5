#pragma once
// Opening one OPC UA session for a connection: ask the server for its endpoints, choose one, choose the
// identity, prepare the session, start its event loop and wait until it is connected, within the connect
// time-out of the settings. Nothing is stored; the caller keeps the result.
#include <asio/awaitable.hpp>
#include <memory>
#include <optional>
#include <string>

#include "opcua/generated/types.hpp"
#include "opcua/session.hpp"
#include "opcua/user_identity.hpp"
#include "state/connection_entry.hpp"
#include "state/task_handle.hpp"

namespace qm::state {
class AppState;
}
namespace qm {
class AppHandle;
}

namespace qm::commands {

struct SessionTarget {
    std::string url;  // where the endpoints are asked for
    std::string endpoint_url;
    std::string security_policy;
    std::optional<opcua::MessageSecurityMode> security_mode;  // preferred among equal endpoints when known
    std::string username;
    std::string password;
};

// The target of a stored connection: its parameters, its stored mode preferred.
SessionTarget stored_target(const state::ConnectionRecord& record);

struct OpenedSession {
    std::shared_ptr<opcua::Session> session;
    state::TaskHandle event_loop;
    std::string security_mode;  // the name of the chosen endpoint's mode
};

// Anonymous on an endpoint without security or for an empty user name; otherwise the user name and password as
// given (an empty password stays an empty password).
opcua::UserIdentity session_identity(opcua::MessageSecurityMode endpoint_mode, const std::string& username,
                                     const std::string& password);

// Throws with the text to reply: the configuration's, the stack's "{status}: {description}", the endpoint
// choice's, or "could not connect to server (timed out or connection refused)" when the session is not up in
// time or gives up; when its last connect attempt failed for a reason the server gave (a refused log-on, a
// fault, an Error message), ": " and that status name follow. On every failure no event loop is left running.
// Should the session later give up reconnecting, the entry of `connection_id` that holds it is marked (see
// session_give_up.hpp) and the page is told through `app`.
asio::awaitable<OpenedSession> open_session(std::shared_ptr<state::AppState> state, std::shared_ptr<AppHandle> app,
                                            std::string connection_id, SessionTarget target);

}  // namespace qm::commands
