#pragma once
// The JSON value type used across the back end. Ordered, so replies keep their members in insertion order.
// Declared here without its definition, for headers that only name it in declarations; a file that builds or reads
// JSON includes base/json.hpp.
#include <nlohmann/json_fwd.hpp>

namespace qm {
using Json = nlohmann::ordered_json;
}  // namespace qm
