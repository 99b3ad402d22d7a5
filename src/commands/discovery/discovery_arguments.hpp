#pragma once
// The argument records of the discovery commands: a server URL, and the port of the network scan.
#include <cstdint>
#include <string>
#include <tuple>

#include "commands/support/argument_record.hpp"

namespace qm::commands {

// find_servers, get_endpoints.
struct ServerUrlArguments {
    std::string url;

    static constexpr auto fields() { return std::make_tuple(Field{"url", &ServerUrlArguments::url}); }
};

struct ScanNetworkArguments {
    std::uint16_t port = 0;

    static constexpr auto fields() { return std::make_tuple(Field{"port", &ScanNetworkArguments::port}); }
};

}  // namespace qm::commands
