#pragma once
// One node of one connection: the arguments of browse_node, read_node and decode_node_value.
#include <string>
#include <tuple>

#include "commands/support/argument_record.hpp"

namespace qm::commands {

struct NodeArguments {
    std::string connection_id;
    std::string node_id;

    static constexpr auto fields() {
        return std::make_tuple(Field{"connId", &NodeArguments::connection_id},
                               Field{"nodeId", &NodeArguments::node_id});
    }
};

}  // namespace qm::commands
