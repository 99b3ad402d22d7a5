#pragma once
// Every command of the seven areas (connection, discovery, browse, decode, write, monitor, update), as each
// area registers it.
#include <vector>

#include "commands/support/command.hpp"

namespace qm::commands {
std::vector<Command> area_commands();
}
