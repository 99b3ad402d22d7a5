/*
 * connect opens a session for a new connection, then adds it to the in-memory map, saves it and
 * starts monitoring. reconnect does the same for a known, disconnected connection and keeps the
 * stored row. connect takes the lifecycle lock for its new id only after the session is open.
 * reconnect takes the lock before its lookup and holds it through the open, install, save and
 * monitoring start. Both reply with the connection's info, marked connected and without the
 * password.
 */
#include <optional>
#include <utility>

#include "commands/connection/connection_info.hpp"
#include "commands/connection/connection_store.hpp"
#include "commands/connection/connection_texts.hpp"
#include "commands/connection/lifecycle_commands.hpp"
#include "commands/connection/session_installing.hpp"
#include "commands/connection/session_opening.hpp"
#include "commands/monitor/connection_monitoring.hpp"
#include "commands/support/command_error.hpp"
#include "state/app_state.hpp"
#include "state/blocking_work.hpp"
#include "storage/uuid.hpp"

namespace qm::commands {

asio::awaitable<Json> connect(CommandContext& context, const ConnectArguments& arguments) {
    const std::shared_ptr<state::AppState> state = context.state;
    // The record holds the picked "securityMode" (empty when none was given) until the session reports the chosen
    // one. The target is built before the await: an aggregate temporary inside a co_await is miscompiled by g++ 12.
    state::ConnectionRecord record{storage::new_uuid_v4(),
                                   arguments.name,
                                   "",
                                   arguments.url,
                                   arguments.endpoint_url,
                                   arguments.security_policy,
                                   arguments.security_mode.value_or(""),
                                   arguments.username,
                                   arguments.password,
                                   false};
    SessionTarget target = stored_target(record);
    // If opening throws, the command ends here and nothing has been added to the map or saved.
    OpenedSession opened = co_await open_session(state, context.app, record.id, std::move(target));
    // The mode the session actually chose replaces the picked or empty one, so the saved row and
    // the reply show the real mode.
    record.security_mode = opened.security_mode;

    // The lock is held until co_return, so the insert, the save and the start of monitoring run
    // under it for this id.
    const state::LifecycleLock lock = co_await state->lifecycle_locks().lock(record.id);
    state::ConnectionEntry entry = state::ConnectionEntry::from_record(record);
    install_session(entry, std::move(opened));
    state->connections().insert(record.id, std::move(entry));

    // A failed save keeps the connection in memory, connected, for the rest of this run.
    co_await state::run_blocking([&] { save_connection(*state, record); });
    co_await start_connection_monitoring(record.id, state, context.app);
    // connection_info clears the password and reports only whether one was set.
    co_return to_json(connection_info(record, std::string(state::kStatusConnected), true));
}

asio::awaitable<Json> reconnect(CommandContext& context, const ConnectionIdArguments& arguments) {
    const std::shared_ptr<state::AppState> state = context.state;
    const std::string& id = arguments.connection_id;
    // Locking before the lookup keeps the connected check, the open and the install of this id
    // under the one lock.
    const state::LifecycleLock lock = co_await state->lifecycle_locks().lock(id);

    // The outer optional is empty when no entry has the id. The inner one is empty when the entry
    // is already connected and otherwise holds a copy of its stored record.
    const std::optional<std::optional<state::ConnectionRecord>> stored =
        state->connections().with_entry(id, [](const state::ConnectionEntry& entry) {
            return entry.connected ? std::nullopt : std::optional(entry.stored());
        });
    if (!stored) throw CommandError(connection_not_found(id));
    if (!*stored) throw CommandError("connection is already connected");
    // The record is copied out of the entry, so later changes to it do not touch the map.
    state::ConnectionRecord record = **stored;

    SessionTarget target = stored_target(record);
    OpenedSession opened = co_await open_session(state, context.app, id, std::move(target));
    record.security_mode = opened.security_mode;
    // A false result is reported the same way as an unknown id.
    const bool installed = co_await install_session_in_map(state, id, std::move(opened));
    if (!installed) throw CommandError(connection_not_found(id));

    try {
        co_await state::run_blocking([&] { save_connection(*state, record); });
    } catch (const std::exception&) {
        // The row keeps its earlier values; the connection is connected all the same.
    }
    co_await start_connection_monitoring(id, state, context.app);
    co_return to_json(connection_info(record, std::string(state::kStatusConnected), true));
}

}  // namespace qm::commands
