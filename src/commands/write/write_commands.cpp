/*
 * Lists the two value commands under the names the page calls, each run as a task on its argument
 * record read from the call.
 */
#include "commands/write/write_commands.hpp"

#include "commands/write/value_reading.hpp"
#include "commands/write/value_writing.hpp"
#include "commands/write/write_arguments.hpp"

namespace qm::commands {

std::vector<Command> write_commands() {
    return {
        run_as_task<WriteValuesArguments>("write_values", write_values),
        run_as_task<ReadNodeValuesArguments>("read_node_values", read_node_values),
    };
}

}  // namespace qm::commands
