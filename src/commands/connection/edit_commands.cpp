/*
 * Implements update_connection, disconnect and remove_connection. Each first takes the
 * connection's lifecycle lock, so it never overlaps another command that locks the same id.
 * update_connection keeps the stored password, group and pinned flag from the live entry. It
 * closes a connected session, rewrites the entry, reopens the session when it was connected, and
 * only then saves the row. remove_connection closes the session, erases the entry and aborts its
 * tasks, deletes the row, and clears the connection's saved nodes and monitors from memory.
 */
#include <optional>
#include <string>
#include <utility>

#include "commands/connection/connection_info.hpp"
#include "commands/connection/connection_store.hpp"
#include "commands/connection/connection_texts.hpp"
#include "commands/connection/lifecycle_commands.hpp"
#include "commands/connection/session_closing.hpp"
#include "commands/connection/session_installing.hpp"
#include "commands/connection/session_opening.hpp"
#include "commands/monitor/connection_monitoring.hpp"
#include "commands/support/command_error.hpp"
#include "opcua/endpoint_choice.hpp"
#include "state/app_state.hpp"
#include "state/blocking_work.hpp"

namespace qm::commands {
namespace {

// The live status and connected flag that update_connection puts in its reply; it starts as
// disconnected and is replaced only when a reopen ran.
struct EditOutcome {
    std::string status;
    bool connected = false;
};

// Reopens the edited connection's session; a failure is recorded in the entry and the reply, not thrown.
asio::awaitable<EditOutcome> reopen(CommandContext& context, const UpdateConnectionArguments& arguments,
                                    state::ConnectionRecord& record) {
    const std::shared_ptr<state::AppState> state = context.state;
    // The test below checks this, not failure, because an exception's text may be empty.
    std::optional<OpenedSession> opened;
    std::string failure;
    try {
        // The record holds the edit's "securityMode" until the reopen reports the chosen one.
        SessionTarget target = stored_target(record);
        OpenedSession session = co_await open_session(state, context.app, record.id, std::move(target));
        opened.emplace(std::move(session));
    } catch (const std::exception& error) {
        // Any std::exception from building the target or opening the session is caught here; its
        // text becomes the status through state::error_status.
        failure = error.what();
    }
    if (!opened) {
        // With no session reported, the entry takes the edit's security mode along with the error
        // status; false from update_entry means the id vanished, which is answered with not found.
        const bool found = state->connections().update_entry(record.id, [&](state::ConnectionEntry& entry) {
            entry.status = state::error_status(failure);
            entry.connected = false;
            entry.security_mode = arguments.security_mode;
        });
        if (!found) throw CommandError(connection_not_found(record.id));
        // The failure is not thrown, so the caller still saves the edited record and replies with
        // this error status.
        co_return EditOutcome{state::error_status(failure), false};
    }
    // The saved row and the reply carry the mode the opened session reports, not the one the edit
    // asked for.
    record.security_mode = opened->security_mode;
    // On false, install_session_in_map has already closed the new session itself, so only the not
    // found error is left to raise.
    const bool installed = co_await install_session_in_map(state, record.id, std::move(*opened));
    if (!installed) throw CommandError(connection_not_found(record.id));
    // Monitoring starts only once the session is in the map; the earlier close_session stopped the
    // old monitoring.
    co_await start_connection_monitoring(record.id, state, context.app);
    co_return EditOutcome{std::string(state::kStatusConnected), true};
}

}  // namespace

asio::awaitable<Json> update_connection(CommandContext& context, const UpdateConnectionArguments& arguments) {
    const std::shared_ptr<state::AppState> state = context.state;
    const std::string& id = arguments.connection_id;
    // Held across the close, the reopen and the save, so no other command locking this id runs in
    // between.
    const state::LifecycleLock lock = co_await state->lifecycle_locks().lock(id);

    // A stored password is kept when none is given: it cannot be cleared by an edit.
    std::string password = arguments.password;
    // An empty password counts as not given; for a missing entry value_or yields an empty one, and
    // the missing id is reported at the update below.
    if (password.empty()) {
        password = state->connections()
                       .with_entry(id, [](const state::ConnectionEntry& entry) { return entry.password; })
                       .value_or("");
    }
    // Read before the close, which clears connected; it decides both whether to reopen and whether
    // the security mode is written now.
    const bool was_connected = state->connections()
                                   .with_entry(id, [](const state::ConnectionEntry& entry) { return entry.connected; })
                                   .value_or(false);
    // The old session ends before the entry's fields change.
    if (was_connected) co_await close_session(state, id);

    // Group and pinned are not part of the edit and are taken from the entry, with value_or giving
    // an empty group and false for a missing one.
    state::ConnectionRecord record{id,
                                   arguments.name,
                                   state->connections()
                                       .with_entry(id, [](const state::ConnectionEntry& entry) { return entry.group; })
                                       .value_or(""),
                                   arguments.url,
                                   arguments.endpoint_url,
                                   arguments.security_policy,
                                   arguments.security_mode,
                                   arguments.username,
                                   password,
                                   state->connections()
                                       .with_entry(id, [](const state::ConnectionEntry& entry) { return entry.pinned; })
                                       .value_or(false)};
    // The security mode is written here only for a disconnected connection; for a connected one,
    // reopen sets it from the chosen mode or, on failure, from the edit.
    const bool found = state->connections().update_entry(id, [&](state::ConnectionEntry& entry) {
        entry.name = record.name;
        entry.url = record.url;
        entry.endpoint_url = record.endpoint_url;
        entry.security_policy = record.security_policy;
        entry.username = record.username;
        entry.password = record.password;
        if (!was_connected) entry.security_mode = record.security_mode;
    });
    if (!found) throw CommandError(connection_not_found(id));

    // A connection that was not connected stays disconnected after the edit; only a connected one
    // is reopened.
    EditOutcome outcome{std::string(state::kStatusDisconnected), false};
    if (was_connected) outcome = co_await reopen(context, arguments, record);

    // Saved after the reopen so that the row holds the chosen security mode; a failed reopen still
    // saves the edit.
    co_await state::run_blocking([&] { save_connection(*state, record); });
    // The record still holds the password, and connection_info keeps only whether one is stored.
    co_return to_json(connection_info(record, std::move(outcome.status), outcome.connected));
}

asio::awaitable<Json> disconnect(CommandContext& context, const ConnectionIdArguments& arguments) {
    const std::shared_ptr<state::AppState> state = context.state;
    const state::LifecycleLock lock = co_await state->lifecycle_locks().lock(arguments.connection_id);
    // close_session throws not found for an unknown id and otherwise succeeds, so the reply is an
    // empty Json.
    co_await close_session(state, arguments.connection_id);
    co_return Json();
}

asio::awaitable<Json> remove_connection(CommandContext& context, const ConnectionIdArguments& arguments) {
    const std::shared_ptr<state::AppState> state = context.state;
    const std::string& id = arguments.connection_id;
    const state::LifecycleLock lock = co_await state->lifecycle_locks().lock(id);

    // Only a connected entry is closed, and errors from closing are swallowed so that the removal
    // always goes on to erase the entry and the row.
    const bool connected = state->connections()
                               .with_entry(id, [](const state::ConnectionEntry& entry) { return entry.connected; })
                               .value_or(false);
    if (connected) {
        try {
            co_await close_session(state, id);
        } catch (const std::exception&) {
            // The entry goes all the same.
        }
    }
    // erase hands back the removed entry, so its tasks are aborted once the map no longer holds
    // them.
    if (std::optional<state::ConnectionEntry> removed = state->connections().erase(id)) {
        // Nothing the connection started outlives it.
        if (removed->event_loop) removed->event_loop->abort();
        if (removed->monitor_task) removed->monitor_task->abort();
    }

    // A failed row delete is held back until memory is cleared, then raised as the command's
    // error.
    std::optional<std::string> failure;
    try {
        co_await state::run_blocking([&] { delete_connection_row(*state, id); });
    } catch (const std::exception& error) {
        failure = error.what();
    }
    // Memory is cleared even when the row stays: the row is loaded again at the next start.
    state->saved_nodes().erase_if(
        [&](const std::string&, const state::SavedNode& node) { return node.connection_id == id; });
    state->monitors().erase_if(
        [&](const std::string&, const state::MonitorInfo& monitor) { return monitor.connection_id == id; });
    if (failure) throw CommandError(*failure);
    co_return Json();
}

}  // namespace qm::commands
