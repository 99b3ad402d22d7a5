#include "commands/update/update_commands.hpp"

namespace qm::commands {

std::vector<Command> update_commands() {
    return {
        run_as_task<NoArguments>("check_for_updates", not_available_yet<NoArguments>),
        run_as_task<NoArguments>("install_update", not_available_yet<NoArguments>),
    };
}

}  // namespace qm::commands
