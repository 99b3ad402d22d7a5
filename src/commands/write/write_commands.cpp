#include "commands/write/write_commands.hpp"

#include "commands/write/write_arguments.hpp"

namespace qm::commands {

std::vector<Command> write_commands() {
    return {
        run_as_task<WriteValuesArguments>("write_values", not_available_yet<WriteValuesArguments>),
        run_as_task<ReadNodeValuesArguments>("read_node_values", not_available_yet<ReadNodeValuesArguments>),
    };
}

}  // namespace qm::commands
