#include "commands/discovery/discovery_commands.hpp"

#include "commands/discovery/build_client.hpp"
#include "commands/discovery/discovery_arguments.hpp"
#include "commands/discovery/discovery_records.hpp"
#include "commands/discovery/scan_network.hpp"
#include "opcua/discovery.hpp"
#include "state/app_state.hpp"

namespace qm::commands {
namespace {

asio::awaitable<Json> find_servers(CommandContext& context, const ServerUrlArguments& arguments) {
    const opcua::ClientConfig config = co_await build_client(context.state->pki_dir(), context.state->settings());
    const std::vector<opcua::ApplicationDescription> servers = co_await opcua::find_servers(config, arguments.url);
    Json reply = Json::array();
    for (const auto& server : servers) reply.push_back(server_record(server));
    co_return reply;
}

asio::awaitable<Json> get_endpoints(CommandContext& context, const ServerUrlArguments& arguments) {
    const opcua::ClientConfig config = co_await build_client(context.state->pki_dir(), context.state->settings());
    const std::vector<opcua::EndpointDescription> endpoints = co_await opcua::get_endpoints(config, arguments.url);
    Json reply = Json::array();
    for (const auto& endpoint : endpoints) reply.push_back(endpoint_record(endpoint));
    co_return reply;
}

}  // namespace

std::vector<Command> discovery_commands() {
    return {
        run_as_task<ServerUrlArguments>("find_servers", find_servers),
        run_as_task<ServerUrlArguments>("get_endpoints", get_endpoints),
        run_as_task<ScanNetworkArguments>("scan_network", scan_network),
    };
}

}  // namespace qm::commands
