/*
 * Registers browse_node and read_node under those names; both read NodeArguments (connId, nodeId)
 * and run as tasks through run_as_task.
 */
#include "commands/browse/browse_commands.hpp"

#include "commands/browse/browse_arguments.hpp"
#include "commands/browse/node_browsing.hpp"
#include "commands/browse/node_reading.hpp"

namespace qm::commands {

std::vector<Command> browse_commands() {
    return {
        run_as_task<NodeArguments>("browse_node", browse_node),
        run_as_task<NodeArguments>("read_node", read_node),
    };
}

}  // namespace qm::commands
