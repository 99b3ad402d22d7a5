#pragma once
// Appends a value's compact JSON text to a string: the same bytes as to_json_text, written in one pass. Texts of
// plain printable ASCII (the node ids, names and status texts of large replies) are copied as they are, instead of
// character by character; integers are written with std::to_chars. Every other text and every floating-point
// number goes through to_json_text, so that escapes, replacements of invalid UTF-8 and number forms stay its own.
#include <string>

#include "shell/json.hpp"

namespace qm::app {

void append_json_text(std::string& out, const Json& value);

}  // namespace qm::app
