#include "commands/decode/decode_commands.hpp"

#include "commands/decode/decode_arguments.hpp"

namespace qm::commands {

std::vector<Command> decode_commands() {
    return {
        run_as_task<DecodeNodeValueArguments>("decode_node_value", not_available_yet<DecodeNodeValueArguments>),
    };
}

}  // namespace qm::commands
