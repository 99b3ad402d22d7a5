#pragma once
// A node id text from the page, read for a command that fails as a whole when it does not parse.
#include <string>

#include "opcua/builtin_types.hpp"

namespace qm::commands {

// The node id the text spells; throws CommandError "invalid node id '{text}': BadNodeIdInvalid" otherwise.
opcua::NodeId requested_node_id(const std::string& text);

}  // namespace qm::commands
