#pragma once
// write_values: one Write request for the entries whose values convert, one status text per entry.
#include <asio/awaitable.hpp>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "commands/support/command_context.hpp"
#include "commands/write/write_arguments.hpp"
#include "commands/write/write_entry.hpp"
#include "opcua/generated/types.hpp"

namespace qm::commands {

// What one call writes: a slot per entry (filled with the conversion error of an entry that did not convert),
// and for every converted entry its position and its WriteValue, in entry order (the writes may be moved into the
// request; the positions stay).
struct WritePlan {
    std::vector<std::optional<std::string>> slots;
    std::vector<std::size_t> positions;
    std::vector<opcua::WriteValue> writes;
};

// Converts every value; throws CommandError "invalid node id '{}': {}" for a converted entry whose node id does
// not parse.
WritePlan plan_writes(const std::vector<WriteEntry>& entries);

// One {"node_id", "status"} per entry, the i-th status belonging to the i-th write, written as text. Throws
// CommandError "server returned {} statuses for {} writes" when the counts differ.
JsonText write_results_json(const std::vector<WriteEntry>& entries, WritePlan plan,
                            const std::vector<opcua::StatusCode>& statuses);

asio::awaitable<JsonText> write_values(CommandContext& context, const WriteValuesArguments& arguments);

}  // namespace qm::commands
