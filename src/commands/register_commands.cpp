#include "commands/register_commands.hpp"

namespace qm::commands {

void register_commands(CommandRegistry& registry) {
    (void)registry;
}

}  // namespace qm::commands
