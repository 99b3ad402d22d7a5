#pragma once
// The connection commands: connect, reconnect, disconnect, edit and remove connections, groups and pins, the
// connection list and the connection settings.
#include <vector>

#include "commands/support/command.hpp"

namespace qm::commands {
std::vector<Command> connection_commands();
}
