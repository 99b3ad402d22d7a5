/*
 * Parses the node id text for a command. When it does not parse, it throws CommandError with the
 * parser's invalid-id message, so the whole command fails.
 */
#include "commands/browse/requested_node.hpp"

#include "commands/support/command_error.hpp"
#include "convert/node_id_text.hpp"

namespace qm::commands {

opcua::NodeId requested_node_id(const std::string& text) {
    std::optional<opcua::NodeId> node = convert::try_parse_node_id(text);
    if (!node) throw CommandError(convert::invalid_node_id_message(text));
    return std::move(*node);
}

}  // namespace qm::commands
