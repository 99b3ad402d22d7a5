#pragma once
// The browse commands: browse_node lists a node's children, read_node reads its attributes.
#include <vector>

#include "commands/support/command.hpp"

namespace qm::commands {
std::vector<Command> browse_commands();
}
