#include "commands/connection/session_give_up.hpp"

#include <optional>
#include <utility>

#include "commands/connection/connection_status_event.hpp"
#include "commands/connection/session_closing.hpp"
#include "commands/monitor/connection_monitoring.hpp"
#include "opcua/error.hpp"
#include "opcua/generated/status_codes.hpp"
#include "opcua/secure_channel.hpp"
#include "opcua/session.hpp"
#include "state/app_state.hpp"

namespace qm::commands {
namespace {

// The text after "error: ": the error of the session's last reconnect attempt.
std::string give_up_failure(const opcua::Session& session) {
    if (const std::optional<opcua::OpcUaError> error = session.last_error()) return error->what();
    return opcua::OpcUaError(opcua::status::BadNotConnected, std::string(opcua::kNotConnectedText)).what();
}

asio::awaitable<void> mark_given_up(std::shared_ptr<state::AppState> state, std::shared_ptr<AppHandle> app,
                                    std::string connection_id, std::shared_ptr<opcua::Session> session) {
    const state::LifecycleLock lock = co_await state->lifecycle_locks().lock(connection_id);
    const std::string status = state::error_status(give_up_failure(*session));
    // Taken out under the map's guard, released after it. The event loop taken out is this task, about to end;
    // the subscription and its items ended with the session on the server.
    std::optional<ReplacedLiveParts> released;
    state->connections().update_entry(connection_id, [&](state::ConnectionEntry& entry) {
        if (entry.session == session) released = take_live_parts(entry, status);
    });
    // As a disconnect does; the connection's next session starts its monitoring again.
    if (!released) co_return;
    stop_connection_monitoring(*state, connection_id);
    if (app) emit_connection_status(*app, connection_id, status, false);
}

}  // namespace

asio::awaitable<void> run_session_event_loop(std::weak_ptr<state::AppState> state, std::shared_ptr<AppHandle> app,
                                             std::string connection_id, std::weak_ptr<opcua::Session> session,
                                             asio::awaitable<void> event_loop) {
    co_await std::move(event_loop);
    if (co_await state::abort_requested()) co_return;
    std::shared_ptr<state::AppState> alive_state = state.lock();
    std::shared_ptr<opcua::Session> ended = session.lock();
    // A released session's loop ends closed; only a loop that gave up leaves a mark.
    if (!alive_state || !ended || ended->state() != opcua::SessionState::GaveUp) co_return;
    // An abort while waiting for the lock ends the task there.
    co_await mark_given_up(std::move(alive_state), std::move(app), std::move(connection_id), std::move(ended));
}

}  // namespace qm::commands
