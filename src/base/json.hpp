#pragma once
// The JSON value type used across the back end. Ordered, so replies keep their members in insertion order.
#include <nlohmann/json.hpp>

namespace qm {
using Json = nlohmann::ordered_json;

// Compact JSON text; invalid UTF-8 is replaced instead of throwing.
inline std::string to_json_text(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// A value already written as compact JSON text (see JsonWriter): a large reply that is never a tree.
struct JsonText {
    std::string text;
};
}  // namespace qm
