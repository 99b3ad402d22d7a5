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
        return std::make_tuple(Field{"connId", &WriteValuesArguments::connection_id},
                               Field{"entries", &WriteValuesArguments::entries});
    }
};

struct ReadNodeValuesArguments {
    std::string connection_id;
    std::vector<std::string> node_ids;

    static constexpr auto fields() {
        return std::make_tuple(Field{"connId", &ReadNodeValuesArguments::connection_id},
                               Field{"nodeIds", &ReadNodeValuesArguments::node_ids});
    }
};

}  // namespace qm::commands
