#pragma once

// FindServers and GetEndpoints, each on a secure channel of its own (policy None, mode None, no session),
// and the connect with retries that sessions use as well.

#include "opcua/client_config.hpp"
#include "opcua/generated/types.hpp"
#include "opcua/secure_channel.hpp"
#include "opcua/url.hpp"

#include <asio/awaitable.hpp>

#include <memory>
#include <string>
#include <vector>

namespace qm::opcua {

// Opens a None channel to the URL: one attempt plus the configured retries, waiting between attempts
// (doubling up to the maximum). The last attempt's error is thrown.
asio::awaitable<std::shared_ptr<SecureChannel>> connect_channel(Url url, const ClientConfig& config);

// The servers a discovery URL knows. Throws OpcUaError; an invalid URL fails before any connection with
// BadInvalidArgument "Invalid OPC-UA URL: {url}".
asio::awaitable<std::vector<ApplicationDescription>> find_servers(const ClientConfig& config, std::string url);

// The endpoints of the server at the URL, in the order advertised.
asio::awaitable<std::vector<EndpointDescription>> get_endpoints(const ClientConfig& config, std::string url);

}  // namespace qm::opcua
