#pragma once
// read_node_values: the Value attribute of many nodes in one Read; texts that are not node ids are left out. When
// none is left (an empty list included), nothing is sent and the answer is an empty list.
#include <asio/awaitable.hpp>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "commands/support/command_context.hpp"
#include "commands/write/write_arguments.hpp"
#include "opcua/generated/types.hpp"

namespace qm::commands {

// A node id text as received, with the node it spells.
struct KeptNodeId {
    std::string text;
    opcua::NodeId node;
};

std::vector<KeptNodeId> kept_node_ids(const std::vector<std::string>& texts);

// One {"node_id", "value", "status"} per pair of kept node id and DataValue, up to the shorter list, written as
// text.
JsonText node_value_rows_json(const std::vector<KeptNodeId>& kept, const std::vector<opcua::DataValue>& values);

asio::awaitable<JsonText> read_node_values(CommandContext& context, const ReadNodeValuesArguments& arguments);

}  // namespace qm::commands
