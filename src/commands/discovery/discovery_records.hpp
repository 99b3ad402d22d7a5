#pragma once
// The reply records of server discovery: ServerRecord (one ApplicationDescription) and EndpointRecord (one
// EndpointDescription), as JSON objects with their members in the order the page expects.
#include "base/json.hpp"
#include "opcua/generated/types.hpp"

namespace qm::commands {

// {"application_uri","product_uri","application_name","application_type","discovery_urls"}
Json server_record(const opcua::ApplicationDescription& description);
// {"endpoint_url","security_policy","security_mode","server"}
Json endpoint_record(const opcua::EndpointDescription& endpoint);
// "Server", "Client", "ClientAndServer", "DiscoveryServer"; "Invalid" for any other value.
std::string application_type_text(opcua::ApplicationType type);

}  // namespace qm::commands
