/*
 * Registers decode_node_value as a task-run command whose arguments are read as NodeArguments.
 */
#include "commands/decode/decode_commands.hpp"

#include "commands/browse/browse_arguments.hpp"
#include "commands/decode/node_value_decoding.hpp"

namespace qm::commands {

std::vector<Command> decode_commands() {
    return {
        run_as_task<NodeArguments>("decode_node_value", decode_node_value),
    };
}

}  // namespace qm::commands
