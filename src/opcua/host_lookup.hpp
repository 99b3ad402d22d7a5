#pragma once

// Name look-up for opening a connection. The system's resolver blocks and cannot be interrupted, so the
// look-up runs on a thread of its own and the connecting side only waits for its answer: a time-out or an
// abort ends the wait at once, and a look-up that answers late is dropped.

#include <asio/awaitable.hpp>
#include <asio/ip/address.hpp>
#include <asio/strand.hpp>

#include <functional>
#include <string>
#include <vector>

namespace qm::opcua {

// Resolves a host name to its addresses; blocks. Empty when the name resolves to nothing.
using HostResolver = std::function<std::vector<asio::ip::address>(const std::string& host)>;

// The system's resolver (getaddrinfo): the addresses of every family, in the order it gives them.
std::vector<asio::ip::address> resolve_with_system(const std::string& host);

// Runs `resolver` (the system's when empty) for the host on a thread of its own and awaits its answer on
// `strand`. A resolver that throws counts as resolving to nothing. Cancelling the awaiting coroutine ends it
// at once with operation_aborted; the thread then finishes on its own and its answer is dropped.
asio::awaitable<std::vector<asio::ip::address>> look_up_host(asio::strand<asio::any_io_executor> strand,
                                                             std::string host, HostResolver resolver);

}  // namespace qm::opcua
