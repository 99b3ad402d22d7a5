#pragma once
// The argument record of decode_node_value: one node of one connection.
#include <string>
#include <tuple>

#include "commands/support/argument_record.hpp"

namespace qm::commands {

struct DecodeNodeValueArguments {
    std::string connection_id;
    std::string node_id;

    static constexpr auto fields() {
        return std::make_tuple(ArgumentField{"connId", &DecodeNodeValueArguments::connection_id},
                               ArgumentField{"nodeId", &DecodeNodeValueArguments::node_id});
    }
};

}  // namespace qm::commands
