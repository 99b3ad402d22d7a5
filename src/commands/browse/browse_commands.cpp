#include "commands/browse/browse_commands.hpp"

#include "commands/browse/browse_arguments.hpp"

namespace qm::commands {

std::vector<Command> browse_commands() {
    return {
        run_as_task<NodeArguments>("browse_node", not_available_yet<NodeArguments>),
        run_as_task<NodeArguments>("read_node", not_available_yet<NodeArguments>),
    };
}

}  // namespace qm::commands
