#pragma once
// The argument record of the browse commands, browse_node and read_node: one node of one connection.
#include <string>
#include <tuple>

#include "commands/support/argument_record.hpp"

namespace qm::commands {

struct NodeArguments {
    std::string connection_id;
    std::string node_id;

    static constexpr auto fields() {
        return std::make_tuple(ArgumentField{"connId", &NodeArguments::connection_id},
                               ArgumentField{"nodeId", &NodeArguments::node_id});
    }
};

}  // namespace qm::commands
