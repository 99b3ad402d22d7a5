#pragma once
// Appends a value's compact JSON text to a string: the same bytes as to_json_text, written in one pass (see
// JsonWriter).
#include <string>

#include "base/json.hpp"

namespace qm::app {

void append_json_text(std::string& out, const Json& value);

}  // namespace qm::app
