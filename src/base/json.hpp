#pragma once
// The JSON value type's definition, and the helpers every user of it needs.
#include <nlohmann/json.hpp>

#include "base/json_fwd.hpp"

namespace qm {

// Compact JSON text; invalid UTF-8 is replaced instead of throwing.
inline std::string to_json_text(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// A value already written as compact JSON text (see JsonWriter): a large reply that is never a tree.
struct JsonText {
    std::string text;
};
}  // namespace qm
