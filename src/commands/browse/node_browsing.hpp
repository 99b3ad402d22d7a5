#pragma once
// browse_node: the forward hierarchical references of one node, continuation points followed.
#include <asio/awaitable.hpp>

#include "base/json.hpp"
#include "commands/browse/browse_arguments.hpp"
#include "commands/support/command_context.hpp"
#include "opcua/generated/types.hpp"

namespace qm::commands {

// Forward, HierarchicalReferences with subtypes, every node class, every result field.
opcua::BrowseDescription browse_description(opcua::NodeId node, std::uint32_t reference_type);

asio::awaitable<JsonText> browse_node(CommandContext& context, const NodeArguments& arguments);

}  // namespace qm::commands
