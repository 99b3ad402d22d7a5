/*
 * Opens a session in a fixed order: build the client configuration, fetch the endpoints from the
 * target URL, choose one by the stored preference, and derive the identity from that endpoint's
 * mode. Then it prepares the session, spawns its event loop and waits for the first connect within
 * the configured time-out. The event loop is started before the wait because the wait depends on
 * it running. Every failure after that point aborts the loop before the exception leaves.
 * stored_target and session_identity are the pure helpers that feed this path.
 */
#include "commands/connection/session_opening.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/connection/session_give_up.hpp"
#include "commands/discovery/build_client.hpp"
#include "commands/support/command_error.hpp"
#include "opcua/discovery.hpp"
#include "opcua/endpoint_choice.hpp"
#include "opcua/timeout.hpp"
#include "state/app_state.hpp"
#include "state/blocking_work.hpp"

namespace qm::commands {
namespace {

// Stores the outcome in the caller's flag, since complete_within's result only tells whether the
// wait finished in time.
asio::awaitable<void> wait_connected(std::shared_ptr<opcua::Session> session, bool& connected) {
    connected = co_await session->wait_connected();
}

// The reason the server gave for the last failed connect attempt is added as its status name; a failure the client
// found on its own (a refused or closed connection, no answer in time) adds nothing.
std::string could_not_connect_text(const std::optional<opcua::OpcUaError>& last_error) {
    std::string text = "could not connect to server (timed out or connection refused)";
    if (last_error && last_error->server_reason()) {
        text += ": " + std::string(opcua::status_name(*last_error->server_reason()));
    }
    return text;
}

}  // namespace

SessionTarget stored_target(const state::ConnectionRecord& record) {
    return SessionTarget{record.url,
                         record.endpoint_url,
                         record.security_policy,
                         opcua::security_mode_from_text(record.security_mode),
                         record.username,
                         record.password};
}

opcua::UserIdentity session_identity(opcua::MessageSecurityMode endpoint_mode, const std::string& username,
                                     const std::string& password) {
    // Decided by the endpoint actually chosen, not the one asked for. For example, a user name
    // with an endpoint of mode None still logs on anonymously.
    if (endpoint_mode == opcua::MessageSecurityMode::None || username.empty()) return opcua::UserIdentity::anonymous();
    return opcua::UserIdentity::user_name(username, password);
}

asio::awaitable<OpenedSession> open_session(std::shared_ptr<state::AppState> state, std::shared_ptr<AppHandle> app,
                                            std::string connection_id, SessionTarget target) {
    const opcua::ClientConfig config = co_await build_client(state->pki_dir(), state->settings());
    opcua::ListedEndpoints listed;
    listed.url = target.url;
    listed.endpoints = co_await opcua::get_endpoints(config, target.url);
    const opcua::EndpointChoice choice = opcua::choose_endpoint(
        listed.endpoints, opcua::EndpointPreference{target.endpoint_url, target.security_policy, target.security_mode});
    // choice.index is empty when no listed endpoint fits the preference; choice.error then carries
    // the text to reply.
    if (!choice.index) throw CommandError(choice.error);
    opcua::EndpointDescription chosen = listed.endpoints[*choice.index];
    std::string security_mode = opcua::security_mode_text(chosen.security_mode);
    opcua::UserIdentity identity = session_identity(chosen.security_mode, target.username, target.password);

    opcua::PreparedSession prepared =
        co_await opcua::prepare_session(config, std::move(chosen), std::move(identity), std::move(listed));
    state::TaskHandle event_loop = state::TaskHandle::spawn(
        run_session_event_loop(state, app, std::move(connection_id), prepared.session, std::move(prepared.event_loop)));

    // The time-out is read now, so that a change made while the endpoints were asked for still applies.
    const std::chrono::seconds connect_timeout(state->settings().connect_timeout_secs);
    bool connected = false;
    bool in_time = false;
    // Any exception from the wait aborts the event loop first and is then rethrown unchanged.
    try {
        in_time = co_await opcua::complete_within(wait_connected(prepared.session, connected), connect_timeout);
    } catch (...) {
        event_loop.abort();
        throw;
    }
    // Two failures share one text: the time-out expired (in_time false), or the wait finished with
    // the session not connected (connected false).
    if (!in_time || !connected) {
        event_loop.abort();
        throw CommandError(could_not_connect_text(prepared.session->last_error()));
    }
    co_return OpenedSession{std::move(prepared.session), std::move(event_loop), std::move(security_mode)};
}

}  // namespace qm::commands
