#include "commands/connection/connection_list.hpp"

#include <vector>

#include "commands/connection/connection_info.hpp"
#include "state/app_state.hpp"

namespace qm::commands {

asio::awaitable<Json> list_connections(CommandContext& context, const NoArguments&) {
    // Rows are copied shard by shard; the JSON is written after every lock has been let go.
    std::vector<ConnectionInfo> rows;
    context.state->connections().for_each(
        [&](const std::string&, const state::ConnectionEntry& entry) { rows.push_back(connection_row(entry)); });
    Json reply = Json::array();
    for (const ConnectionInfo& row : rows) reply.push_back(to_json(row));
    co_return reply;
}

}  // namespace qm::commands
