#include "commands/discovery/local_ipv4_address.hpp"

#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>

namespace qm::commands {
namespace {
// Any routable public address serves: a UDP connect only records the peer, no packet leaves the machine.
const asio::ip::udp::endpoint kRouteProbeTarget(asio::ip::make_address_v4("8.8.8.8"), 80);
}  // namespace

std::optional<asio::ip::address_v4> local_ipv4_address() {
    // Only synchronous calls that never wait on the network; the context is never run.
    asio::io_context context;
    asio::ip::udp::socket socket(context);
    asio::error_code error;
    socket.open(asio::ip::udp::v4(), error);
    if (!error) socket.bind(asio::ip::udp::endpoint(asio::ip::address_v4::any(), 0), error);
    if (!error) socket.connect(kRouteProbeTarget, error);
    if (error) return std::nullopt;
    const asio::ip::udp::endpoint local = socket.local_endpoint(error);
    if (error || !local.address().is_v4()) return std::nullopt;
    return local.address().to_v4();
}

}  // namespace qm::commands
