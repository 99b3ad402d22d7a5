#include "commands/connection/connection_commands.hpp"

#include "commands/connection/connection_arguments.hpp"
#include "commands/connection/lifecycle_commands.hpp"

namespace qm::commands {

std::vector<Command> connection_commands() {
    return {
        run_as_task<ConnectArguments>("connect", connect),
        run_as_task<ConnectionIdArguments>("reconnect", reconnect),
        run_as_task<ConnectionIdArguments>("disconnect", disconnect),
        run_as_task<NoArguments>("list_connections", not_available_yet<NoArguments>),
        run_as_task<UpdateConnectionArguments>("update_connection", update_connection),
        run_as_task<ConnectionIdArguments>("remove_connection", remove_connection),
        run_as_task<NoArguments>("list_groups", not_available_yet<NoArguments>),
        run_as_task<GroupNameArguments>("create_group", not_available_yet<GroupNameArguments>),
        run_as_task<GroupNameArguments>("delete_group", not_available_yet<GroupNameArguments>),
        run_as_task<RenameGroupArguments>("rename_group", not_available_yet<RenameGroupArguments>),
        run_as_task<ConnectionGroupArguments>("set_connection_group", not_available_yet<ConnectionGroupArguments>),
        run_as_task<ConnectionPinnedArguments>("set_connection_pinned", not_available_yet<ConnectionPinnedArguments>),
        run_as_task<NoArguments>("get_connection_settings", not_available_yet<NoArguments>),
        run_as_task<ConnectionSettingsArguments>("set_connection_settings",
                                                 not_available_yet<ConnectionSettingsArguments>),
    };
}

}  // namespace qm::commands
