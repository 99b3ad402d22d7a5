#pragma once

// Choosing the endpoint a session is opened on: pure functions over the endpoints a server advertised.

#include "opcua/generated/types.hpp"

#include <cstddef>
#include <optional>
#include <span>
#include <string>

namespace qm::opcua {

// The text of an OPC UA String: the string itself, or "[null]".
std::string string_text(const String& value);
// "Invalid", "None", "Sign", "SignAndEncrypt" (and "Invalid" for values outside the enumeration).
std::string security_mode_text(MessageSecurityMode mode);
std::optional<MessageSecurityMode> security_mode_from_text(std::string_view text);

struct EndpointPreference {
    std::string endpoint_url;     // compared with each endpoint's URL text, byte for byte
    std::string security_policy;  // a policy URI (a known short name is taken as its URI); empty: none asked
    std::optional<MessageSecurityMode> security_mode;  // preferred among equally good endpoints when known
};

struct EndpointChoice {
    std::optional<std::size_t> index;  // into the advertised list
    std::string error;                 // when there is no index: the plain text to report
};

// The first endpoint whose URL and policy both match, else the first whose policy matches, else (unless a
// policy other than None was asked) the first whose URL matches, else the first. Within each of these
// steps an endpoint with the preferred security mode wins over an earlier one without it.
// Fails with "server advertised no endpoints" for an empty list and with
// "server advertised no endpoint with security policy '{}'" when a policy other than None was asked and
// no endpoint offers it.
EndpointChoice choose_endpoint(std::span<const EndpointDescription> endpoints, const EndpointPreference& preference);

// From the server's answer to GetEndpoints at the chosen endpoint's URL: the first endpoint with the chosen
// one's security mode and policy whose URL matches in scheme, path, query and fragment, with its host
// replaced by the chosen URL's host. Throws OpcUaError(BadTcpEndpointUrlInvalid,
// "Cannot find matching endpoint for {}") when none matches, and OpcUaError(BadInvalidArgument,
// "Invalid OPC-UA URL: {}") when a URL is not an opc.tcp URL.
EndpointDescription match_session_endpoint(std::span<const EndpointDescription> endpoints,
                                           const EndpointDescription& chosen);

}  // namespace qm::opcua
