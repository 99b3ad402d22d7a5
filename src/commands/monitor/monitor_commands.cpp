/*
 * Lists the eight monitor commands. run_as_task pairs each command's name with its argument record
 * type and its body; the names given here are the ones callers use.
 */
#include "commands/monitor/monitor_commands.hpp"

#include "commands/monitor/monitor_arguments.hpp"
#include "commands/monitor/monitor_command_bodies.hpp"

namespace qm::commands {

std::vector<Command> monitor_commands() {
    // Three commands share SavedNodeIdArguments, so each of them reads its saved node from the
    // same id field.
    return {
        run_as_task<NoArguments>("list_monitors", list_monitors),
        run_as_task<CreateMonitorArguments>("create_monitor", create_monitor),
        run_as_task<MonitorIdArguments>("delete_monitor", delete_monitor),
        run_as_task<SaveNodeArguments>("save_node", save_node),
        run_as_task<NoArguments>("list_saved_nodes", list_saved_nodes),
        run_as_task<SavedNodeIdArguments>("remove_saved_node", remove_saved_node),
        run_as_task<SavedNodeIdArguments>("start_monitoring", start_monitoring),
        run_as_task<SavedNodeIdArguments>("stop_monitoring", stop_monitoring),
    };
}

}  // namespace qm::commands
