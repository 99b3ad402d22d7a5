#pragma once
// The entries of write_values as the JSON reader reads them: a list whose elements are objects with "node_id",
// "data_type" and "value" (each once; other members ignored), or arrays of exactly those three in that order.
#include <string>
#include <vector>

#include "convert/result.hpp"
#include "shell/json.hpp"

namespace qm::commands {

struct WriteEntry {
    std::string node_id;
    std::string data_type;
    Json value;
};

// The entries, or the reader's reason: "invalid type: {}, expected {}", "missing field `{}`",
// "duplicate field `{}`", "invalid length {}, expected struct WriteEntry with 3 elements" (too few elements) or
// "invalid length {}, expected fewer elements in array" (too many).
convert::Result<std::vector<WriteEntry>> write_entries_from_json(const Json& entries);

}  // namespace qm::commands
