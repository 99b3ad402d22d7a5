#pragma once
// read_node: nine attributes of one node in one Read, answered as the node's details.
#include <asio/awaitable.hpp>
#include <vector>

#include "base/json.hpp"
#include "commands/browse/browse_arguments.hpp"
#include "commands/support/command_context.hpp"
#include "opcua/generated/types.hpp"

namespace qm::commands {

// Value, BrowseName, DisplayName, Description, DataType, ValueRank, ArrayDimensions, AccessLevel, NodeClass of
// the node; max age 0, both timestamps.
opcua::ReadRequest node_read_request(const opcua::NodeId& node);

// The details from the DataValues by position (there may be fewer than nine): node_id, browse_name,
// display_name, node_class, data_type, value, value_status, attributes.
Json node_details_json(const opcua::NodeId& node, const std::vector<opcua::DataValue>& values);

asio::awaitable<Json> read_node(CommandContext& context, const NodeArguments& arguments);

}  // namespace qm::commands
