#pragma once
// One probe of the network scan: does a TCP connection to the address and port complete before the deadline?
// The connection is closed at once; nothing is sent or received.
#include <asio/awaitable.hpp>
#include <asio/ip/address_v4.hpp>
#include <chrono>
#include <cstdint>

namespace qm::commands {

// False when the connection is refused, fails in any other way or is not established by the deadline.
asio::awaitable<bool> tcp_connects_before(asio::ip::address_v4 address, std::uint16_t port,
                                          std::chrono::steady_clock::time_point deadline);

}  // namespace qm::commands
