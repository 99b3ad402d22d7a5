#include "commands/discovery/discovery_commands.hpp"

#include "commands/discovery/build_client.hpp"
#include "commands/discovery/discovery_records.hpp"
#include "commands/support/command_error.hpp"
#include "opcua/discovery.hpp"
#include "state/app_state.hpp"

namespace qm::commands {
namespace {

asio::awaitable<Json> find_servers(CommandCall& call) {
    const std::string url = call.arguments.text("url");
    const opcua::ClientConfig config = build_client(call.state->pki_dir(), call.state->settings());
    std::vector<opcua::ApplicationDescription> servers;
    try {
        servers = co_await opcua::find_servers(config, url);
    } catch (const opcua::OpcUaError& error) {
        throw CommandError(error.what());
    }
    Json reply = Json::array();
    for (const auto& server : servers) reply.push_back(server_record(server));
    co_return reply;
}

asio::awaitable<Json> get_endpoints(CommandCall& call) {
    const std::string url = call.arguments.text("url");
    const opcua::ClientConfig config = build_client(call.state->pki_dir(), call.state->settings());
    std::vector<opcua::EndpointDescription> endpoints;
    try {
        endpoints = co_await opcua::get_endpoints(config, url);
    } catch (const opcua::OpcUaError& error) {
        throw CommandError(error.what());
    }
    Json reply = Json::array();
    for (const auto& endpoint : endpoints) reply.push_back(endpoint_record(endpoint));
    co_return reply;
}

}  // namespace

void register_discovery_commands(CommandRegistry& registry) {
    registry.register_task("find_servers", find_servers);
    registry.register_task("get_endpoints", get_endpoints);
}

}  // namespace qm::commands
