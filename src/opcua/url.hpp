#pragma once

// opc.tcp URLs: parsing, the comparison used to match a server's endpoint URL, and host replacement.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qm::opcua {

inline constexpr std::uint16_t kDefaultOpcTcpPort = 4840;

struct Url {
    std::string scheme;  // lower case
    std::string host;    // without the brackets of an IPv6 literal; may be empty
    bool ipv6_literal = false;
    std::optional<std::uint16_t> port;
    std::string path;  // empty or starting with '/'
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    std::string to_string() const;
    // "host:port" (IPv6 in brackets), with the default port when none is written.
    std::string host_and_port() const;
    std::uint16_t port_or_default() const { return port.value_or(kDefaultOpcTcpPort); }
};

// Parses "scheme://[userinfo@]host[:port][path][?query][#fragment]"; nothing when the text is not such
// a URL (no scheme, no authority, a bad port, white space or control characters).
std::optional<Url> parse_url(std::string_view text);

// A URL whose scheme is opc.tcp; otherwise throws OpcUaError(BadInvalidArgument, "Invalid OPC-UA URL: {text}").
Url parse_opc_tcp_url(std::string_view text);

// Same scheme, path (a trailing '/' ignored), query and fragment; host and port are not compared.
bool same_endpoint_address(const Url& a, const Url& b);

}  // namespace qm::opcua
