#pragma once
// The value commands: write_values writes several values, read_node_values reads several values.
#include <vector>

#include "commands/support/command.hpp"

namespace qm::commands {
std::vector<Command> write_commands();
}
