#include "commands/discovery/scan_network.hpp"

#include "commands/discovery/local_ipv4_address.hpp"
#include "commands/discovery/network_scan.hpp"
#include "commands/discovery/tcp_probe.hpp"
#include "commands/support/command_error.hpp"

namespace qm::commands {

asio::awaitable<Json> scan_network(CommandContext&, const ScanNetworkArguments& arguments) {
    const std::optional<asio::ip::address_v4> local_address = local_ipv4_address();
    if (!local_address) throw CommandError("could not determine local IPv4 address");
    const std::vector<std::string> accepted =
        co_await scan_network_hosts(*local_address, arguments.port, tcp_connects_before);
    co_return Json(accepted);
}

}  // namespace qm::commands
