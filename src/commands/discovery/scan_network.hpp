#pragma once
// The scan_network command: finds the machine's own IPv4 address and scans the /24 network around it for hosts
// that accept TCP connections on the port.
#include <asio/awaitable.hpp>

#include "base/json.hpp"
#include "commands/discovery/discovery_arguments.hpp"
#include "commands/support/command_context.hpp"

namespace qm::commands {

// A JSON array of address texts, sorted; fails with "could not determine local IPv4 address".
asio::awaitable<Json> scan_network(CommandContext& context, const ScanNetworkArguments& arguments);

}  // namespace qm::commands
