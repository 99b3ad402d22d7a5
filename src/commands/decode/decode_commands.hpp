#pragma once
// The decode command: decode_node_value reads a node's value and decodes structured values field by field.
#include <vector>

#include "commands/support/command.hpp"

namespace qm::commands {
std::vector<Command> decode_commands();
}
