/*
 * Puts a newly opened session into a connection's entry. install_session swaps the entry's live
 * parts for the new ones and returns the old ones. install_session_in_map applies it through the
 * map's update; when the id is gone it closes the new session itself and returns false.
 */
#include "commands/connection/session_installing.hpp"

#include <optional>
#include <utility>

#include "state/app_state.hpp"

namespace qm::commands {

ReplacedLiveParts install_session(state::ConnectionEntry& entry, OpenedSession opened) {
    // The old session and loop are moved out first, so that the caller can release them outside
    // the map's lock.
    ReplacedLiveParts replaced{std::move(entry.session), std::move(entry.event_loop)};
    entry.status = state::kStatusConnected;
    entry.connected = true;
    entry.session = std::move(opened.session);
    entry.event_loop.emplace(std::move(opened.event_loop));
    // The subscription and items belonged to the previous session and are dropped.
    entry.subscription_id.reset();
    entry.monitored_items.clear();
    entry.security_mode = std::move(opened.security_mode);
    return replaced;
}

asio::awaitable<bool> install_session_in_map(std::shared_ptr<state::AppState> state, std::string connection_id,
                                             OpenedSession opened) {
    // Kept in an optional so that the lambda moves from it only if the entry exists; otherwise the
    // session is still here to be closed.
    std::optional<OpenedSession> pending(std::move(opened));
    const std::optional<ReplacedLiveParts> replaced = state->connections().update_entry(
        connection_id, [&](state::ConnectionEntry& entry) { return install_session(entry, std::move(*pending)); });
    if (replaced) {
        // An entry that is not connected holds no live session; a leftover loop is stopped all the same.
        if (replaced->event_loop) replaced->event_loop->abort();
        co_return true;
    }
    co_await pending->session->disconnect();
    pending->event_loop.abort();
    co_return false;
}

}  // namespace qm::commands
