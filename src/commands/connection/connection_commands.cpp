/*
 * Lists the fourteen connection commands by the name the page calls, each paired with its argument
 * record and handler and run as a task through run_as_task. The record decides which keys are read
 * from the call: ConnectionIdArguments serves reconnect, disconnect and remove_connection,
 * GroupNameArguments serves create_group and delete_group.
 */
#include "commands/connection/connection_commands.hpp"

#include "commands/connection/connection_arguments.hpp"
#include "commands/connection/connection_list.hpp"
#include "commands/connection/group_commands.hpp"
#include "commands/connection/lifecycle_commands.hpp"
#include "commands/connection/settings_commands.hpp"

namespace qm::commands {

std::vector<Command> connection_commands() {
    // list_connections, list_groups and get_connection_settings take NoArguments.
    // set_connection_settings receives the raw settings JSON for its handler to convert.
    return {
        run_as_task<ConnectArguments>("connect", connect),
        run_as_task<ConnectionIdArguments>("reconnect", reconnect),
        run_as_task<ConnectionIdArguments>("disconnect", disconnect),
        run_as_task<NoArguments>("list_connections", list_connections),
        run_as_task<UpdateConnectionArguments>("update_connection", update_connection),
        run_as_task<ConnectionIdArguments>("remove_connection", remove_connection),
        run_as_task<NoArguments>("list_groups", list_groups),
        run_as_task<GroupNameArguments>("create_group", create_group),
        run_as_task<GroupNameArguments>("delete_group", delete_group),
        run_as_task<RenameGroupArguments>("rename_group", rename_group),
        run_as_task<ConnectionGroupArguments>("set_connection_group", set_connection_group),
        run_as_task<ConnectionPinnedArguments>("set_connection_pinned", set_connection_pinned),
        run_as_task<NoArguments>("get_connection_settings", get_connection_settings),
        run_as_task<ConnectionSettingsArguments>("set_connection_settings", set_connection_settings),
    };
}

}  // namespace qm::commands
