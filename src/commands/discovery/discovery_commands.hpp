#pragma once
// The discovery commands: find_servers and get_endpoints ask a URL for the servers it knows or for its
// endpoints, each on a secure channel of its own without a session; scan_network looks for servers on the
// local network.
#include <vector>

#include "commands/support/command.hpp"

namespace qm::commands {
std::vector<Command> discovery_commands();
}
