#pragma once
// The argument records of the value commands: write_values and read_node_values.
#include <string>
#include <tuple>
#include <vector>

#include "commands/support/argument_record.hpp"
#include "commands/write/write_entry.hpp"

namespace qm::commands {

// The entries as the page sends them: a list of write entries, read with the record.
struct WriteValuesArguments {
    std::string connection_id;
    std::vector<WriteEntry> entries;

    static constexpr auto fields() {
        return std::make_tuple(ArgumentField{"connId", &WriteValuesArguments::connection_id},
                               ArgumentField{"entries", &WriteValuesArguments::entries});
    }
};

struct ReadNodeValuesArguments {
    std::string connection_id;
    std::vector<std::string> node_ids;

    static constexpr auto fields() {
        return std::make_tuple(ArgumentField{"connId", &ReadNodeValuesArguments::connection_id},
                               ArgumentField{"nodeIds", &ReadNodeValuesArguments::node_ids});
    }
};

}  // namespace qm::commands
