/*
 * Finds a connection's session for the commands that use it. The entry is read only inside the
 * map's with_entry callback, which yields either the session or the reason there is none, and the
 * caller then returns a reference or throws a CommandError.
 */
#include "commands/connection/session_lookup.hpp"

#include <variant>

#include "commands/connection/connection_texts.hpp"
#include "commands/support/command_error.hpp"
#include "state/app_state.hpp"

namespace qm::commands {

std::shared_ptr<opcua::Session> session_for_connection(const state::AppState& state, const std::string& connection_id) {
    // The session, or the failure's text; the text is thrown after the shard lock is released.
    using Found = std::variant<std::shared_ptr<opcua::Session>, std::string>;
    const std::optional<Found> found =
        state.connections().with_entry(connection_id, [](const state::ConnectionEntry& entry) -> Found {
            // Checked before the session pointer, so a disconnected entry reports "not connected"
            // even if it still holds a session.
            if (!entry.connected) return "connection '" + entry.name + "' is not connected";
            if (!entry.session) return "connection '" + entry.name + "' has no active session";
            return entry.session;
        });
    // An empty optional means with_entry found no entry for the id, so the id itself is named
    // rather than a connection name.
    if (!found) throw CommandError(connection_not_found(connection_id));
    if (const auto* text = std::get_if<std::string>(&*found)) throw CommandError(*text);
    return std::get<std::shared_ptr<opcua::Session>>(*found);
}

}  // namespace qm::commands
