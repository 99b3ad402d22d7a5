#pragma once
// The entries of write_values as the JSON reader reads them: a list whose elements are objects with "node_id",
// "data_type" and "value" (each once; other members ignored), or arrays of exactly those three in that order.
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "commands/support/command_arguments.hpp"
#include "convert/result.hpp"

namespace qm::commands {

struct WriteEntry {
    std::string node_id;
    std::string data_type;
    Json value;
};

// The entries read from their JSON text, or the reader's reason: "invalid type: {}, expected {}", "missing field
// `{}`", "duplicate field `{}`", "invalid length {}, expected struct WriteEntry with 3 elements" (too few elements)
// or "invalid length {}, expected fewer elements in array" (too many).
convert::Result<std::vector<WriteEntry>> write_entries_from_text(std::string_view entries);

// The argument reader of a record member that holds write entries: a refusal fails the argument with its reason.
void read_value(const CommandArguments& arguments, std::string_view key, std::vector<WriteEntry>& entries);

}  // namespace qm::commands
