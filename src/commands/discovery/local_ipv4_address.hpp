#pragma once
// The machine's own IPv4 address as the system would use it to reach the internet: a UDP socket connected to a
// public address picks the route and the local address without sending anything.
#include <asio/ip/address_v4.hpp>
#include <optional>

namespace qm::commands {

// Nothing when there is no socket, no route to the internet, no local address, or only an IPv6 one.
std::optional<asio::ip::address_v4> local_ipv4_address();

}  // namespace qm::commands
