#pragma once
// find_servers and get_endpoints: ask a URL for the servers it knows or for its endpoints, each on a secure
// channel of its own without a session.
#include "commands/support/command_call.hpp"

namespace qm::commands {
void register_discovery_commands(CommandRegistry& registry);
}
