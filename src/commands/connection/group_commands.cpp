/*
 * Implements the group and pin commands. New group names are trimmed and must not be empty. The
 * list, create, rename and delete commands work on the group table through with_db inside
 * run_blocking. Rename and delete then rewrite, in memory, the group of every connection that
 * matches exactly. Setting a connection's group or pinned flag takes that connection's lifecycle
 * lock, writes the stored row, and then changes the entry and answers its new row through
 * change_connection.
 */
#include "commands/connection/group_commands.hpp"

#include <optional>
#include <string>
#include <vector>

#include "commands/connection/connection_info.hpp"
#include "commands/connection/trim_white_space.hpp"
#include "state/app_state.hpp"
#include "state/blocking_work.hpp"
#include "storage/group_store.hpp"

namespace qm::commands {
namespace {

// A name that creates a group or renames one: trimmed, and never empty.
std::string new_group_name(std::string_view name) {
    // A name made only of white space trims to empty and is refused before any database work.
    std::string trimmed = trim_white_space(name);
    if (trimmed.empty()) throw CommandError("group name cannot be empty");
    return trimmed;
}

// Gives every connection whose group is exactly `old_group` the group `new_group`.
void regroup_connections(state::AppState& state, const std::string& old_group, const std::string& new_group) {
    // Walks every entry; the comparison is exact, so a group that differs only in case or spacing
    // keeps its name.
    state.connections().update_each([&](const std::string&, state::ConnectionEntry& entry) {
        if (entry.group == old_group) entry.group = new_group;
    });
}

// Applies the change to the connection's entry and gives its row as it then stands.
template <typename Change>
Json change_connection(state::AppState& state, const std::string& connection_id, Change change) {
    // The change and the row copy run in the same update_entry callback, so the row is copied with
    // the change in place; an absent id gives nullopt.
    const std::optional<ConnectionInfo> row =
        state.connections().update_entry(connection_id, [&](state::ConnectionEntry& entry) {
            change(entry);
            return connection_row(entry);
        });
    // The table statement has already run when a missing entry is reported here.
    if (!row) throw CommandError("connection '" + connection_id + "' not found");
    return to_json(*row);
}

}  // namespace

asio::awaitable<Json> list_groups(CommandContext& context, const NoArguments&) {
    // The names are returned in the order storage::list_group_names gives and become a JSON array
    // of strings.
    const std::vector<std::string> names = co_await state::run_blocking([&] {
        return context.state->with_db([](storage::Database& database) { return storage::list_group_names(database); });
    });
    co_return Json(names);
}

asio::awaitable<Json> create_group(CommandContext& context, const GroupNameArguments& arguments) {
    const std::string name = new_group_name(arguments.name);
    co_await state::run_blocking(
        [&] { context.state->with_db([&](storage::Database& database) { storage::insert_group(database, name); }); });
    co_return Json();
}

asio::awaitable<Json> rename_group(CommandContext& context, const RenameGroupArguments& arguments) {
    // Only the new name is trimmed and checked; the old one is matched exactly as given, both in
    // the table and in the entries.
    const std::string new_name = new_group_name(arguments.new_name);
    co_await state::run_blocking([&] {
        context.state->with_db(
            [&](storage::Database& database) { storage::rename_group(database, arguments.old_name, new_name); });
    });
    // Reached only if rename_group did not throw, so memory follows the table only after a
    // successful statement.
    regroup_connections(*context.state, arguments.old_name, new_name);
    co_return Json();
}

asio::awaitable<Json> delete_group(CommandContext& context, const GroupNameArguments& arguments) {
    co_await state::run_blocking([&] {
        context.state->with_db([&](storage::Database& database) { storage::delete_group(database, arguments.name); });
    });
    // Connections of the deleted group are given the empty group name in memory.
    regroup_connections(*context.state, arguments.name, "");
    co_return Json();
}

asio::awaitable<Json> set_connection_group(CommandContext& context, const ConnectionGroupArguments& arguments) {
    // Not while a connect, edit or removal of this connection is under way.
    const state::LifecycleLock lock = co_await context.state->lifecycle_locks().lock(arguments.connection_id);
    // The result of trimming may be empty, unlike a new group name; it is stored as it is.
    const std::string group = trim_white_space(arguments.group);
    // The table is written first; if the statement throws, the entry keeps its old group.
    co_await state::run_blocking([&] {
        context.state->with_db([&](storage::Database& database) {
            storage::update_connection_group(database, arguments.connection_id, group);
        });
    });
    // Replies with the connection's row after the change, or throws not found when the map has no
    // entry.
    co_return change_connection(*context.state, arguments.connection_id,
                                [&](state::ConnectionEntry& entry) { entry.group = group; });
}

asio::awaitable<Json> set_connection_pinned(CommandContext& context, const ConnectionPinnedArguments& arguments) {
    // Not while a connect, edit or removal of this connection is under way.
    const state::LifecycleLock lock = co_await context.state->lifecycle_locks().lock(arguments.connection_id);
    // As with the group, a failed statement leaves the entry's pinned flag unchanged.
    co_await state::run_blocking([&] {
        context.state->with_db([&](storage::Database& database) {
            storage::update_connection_pinned(database, arguments.connection_id, arguments.pinned);
        });
    });
    co_return change_connection(*context.state, arguments.connection_id,
                                [&](state::ConnectionEntry& entry) { entry.pinned = arguments.pinned; });
}

}  // namespace qm::commands
