/*
 * Fills a command registry; only the discovery commands are entered here.
 */
#include "commands/register_commands.hpp"

#include "commands/discovery/discovery_commands.hpp"

namespace qm::commands {

void register_commands(CommandRegistry& registry) {
    register_discovery_commands(registry);
}

}  // namespace qm::commands
