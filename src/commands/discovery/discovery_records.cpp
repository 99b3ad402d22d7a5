#include "commands/discovery/discovery_records.hpp"

#include "opcua/endpoint_choice.hpp"

namespace qm::commands {

std::string application_type_text(opcua::ApplicationType type) {
    switch (type) {
        case opcua::ApplicationType::Server: return "Server";
        case opcua::ApplicationType::Client: return "Client";
        case opcua::ApplicationType::ClientAndServer: return "ClientAndServer";
        case opcua::ApplicationType::DiscoveryServer: return "DiscoveryServer";
    }
    return "Invalid";
}

Json server_record(const opcua::ApplicationDescription& description) {
    Json urls = Json::array();
    for (const opcua::String& url : description.discovery_urls) urls.push_back(opcua::string_text(url));
    Json record = Json::object();
    record["application_uri"] = opcua::string_text(description.application_uri);
    record["product_uri"] = opcua::string_text(description.product_uri);
    record["application_name"] = opcua::string_text(description.application_name.text);
    record["application_type"] = application_type_text(description.application_type);
    record["discovery_urls"] = std::move(urls);
    return record;
}

Json endpoint_record(const opcua::EndpointDescription& endpoint) {
    Json record = Json::object();
    record["endpoint_url"] = opcua::string_text(endpoint.endpoint_url);
    record["security_policy"] = opcua::string_text(endpoint.security_policy_uri);
    record["security_mode"] = opcua::security_mode_text(endpoint.security_mode);
    record["server"] = server_record(endpoint.server);
    return record;
}

}  // namespace qm::commands
