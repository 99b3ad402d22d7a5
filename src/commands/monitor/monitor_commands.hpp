#pragma once
// The monitor commands: monitors, saved nodes, and starting and stopping the monitoring of a saved node.
#include <vector>

#include "commands/support/command.hpp"

namespace qm::commands {
std::vector<Command> monitor_commands();
}
