#include "commands/decode/decode_commands.hpp"

#include "commands/browse/browse_arguments.hpp"

namespace qm::commands {

std::vector<Command> decode_commands() {
    return {
        run_as_task<NodeArguments>("decode_node_value", not_available_yet<NodeArguments>),
    };
}

}  // namespace qm::commands
