#pragma once
// The scheduling of a local network scan: one probe per host address of a /24 network, at most 64 in flight per
// scan and 256 in the whole process (a bound on the sockets of many scans at once), each given 400 ms from the
// moment it may start; the addresses that accepted, sorted as texts. The probe is passed in, so that tests can
// scan loopback addresses or count the probes in flight.
#include <asio/awaitable.hpp>
#include <asio/ip/address_v4.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qm::commands {

inline constexpr std::size_t kScanProbesInFlight = 64;
inline constexpr std::size_t kProcessProbesInFlight = 256;
inline constexpr std::chrono::milliseconds kScanProbeTimeout{400};

// True when a TCP connection to the address and port was established before the deadline.
using HostProbe = std::function<asio::awaitable<bool>(asio::ip::address_v4 address, std::uint16_t port,
                                                      std::chrono::steady_clock::time_point deadline)>;

// a.b.c.1 to a.b.c.254 in increasing order, for any address a.b.c.d.
std::vector<asio::ip::address_v4> host_addresses_of_network(asio::ip::address_v4 address);

// Probes every host address of the /24 network around `address` on the port and answers the dotted texts of
// those that accepted, sorted byte by byte. A probe that fails or throws leaves its address out.
asio::awaitable<std::vector<std::string>> scan_network_hosts(asio::ip::address_v4 address, std::uint16_t port,
                                                             HostProbe probe);

}  // namespace qm::commands
