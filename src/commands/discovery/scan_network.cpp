/*
 * Implements the scan_network command: it finds the machine's local IPv4 address, then hands it,
 * the requested port and the real TCP probe to the shared scanner, and wraps the sorted accepted
 * addresses as a JSON array.
 */
#include "commands/discovery/scan_network.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/discovery/local_ipv4_address.hpp"
#include "commands/discovery/network_scan.hpp"
#include "commands/discovery/tcp_probe.hpp"
#include "commands/support/command_error.hpp"

namespace qm::commands {

asio::awaitable<Json> scan_network(CommandContext&, const ScanNetworkArguments& arguments) {
    // Read before the first suspension: the record belongs to the caller's frame.
    const std::uint16_t port = arguments.port;
    const std::optional<asio::ip::address_v4> local_address = local_ipv4_address();
    // Without a local address there is no /24 network to scan, so the command fails before any
    // probe runs.
    if (!local_address) throw CommandError("could not determine local IPv4 address");
    const std::vector<std::string> accepted = co_await scan_network_hosts(*local_address, port, tcp_connects_before);
    co_return Json(accepted);
}

}  // namespace qm::commands
