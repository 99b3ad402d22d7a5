#pragma once
// Enters every command body that is built into the registry.
#include "commands/support/command_call.hpp"

namespace qm::commands {
void register_commands(CommandRegistry& registry);
}
