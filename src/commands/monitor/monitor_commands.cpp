#include "commands/monitor/monitor_commands.hpp"

#include "commands/monitor/monitor_arguments.hpp"

namespace qm::commands {

std::vector<Command> monitor_commands() {
    return {
        run_as_task<NoArguments>("list_monitors", not_available_yet<NoArguments>),
        run_as_task<CreateMonitorArguments>("create_monitor", not_available_yet<CreateMonitorArguments>),
        run_as_task<MonitorIdArguments>("delete_monitor", not_available_yet<MonitorIdArguments>),
        run_as_task<SaveNodeArguments>("save_node", not_available_yet<SaveNodeArguments>),
        run_as_task<NoArguments>("list_saved_nodes", not_available_yet<NoArguments>),
        run_as_task<SavedNodeIdArguments>("remove_saved_node", not_available_yet<SavedNodeIdArguments>),
        run_as_task<SavedNodeIdArguments>("start_monitoring", not_available_yet<SavedNodeIdArguments>),
        run_as_task<SavedNodeIdArguments>("stop_monitoring", not_available_yet<SavedNodeIdArguments>),
    };
}

}  // namespace qm::commands
