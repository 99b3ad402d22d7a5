/*
 * Appends a value's compact JSON text through a JsonWriter over the string.
 */
#include "app/json_text_writer.hpp"

#include "base/json_writer.hpp"

namespace qm::app {

void append_json_text(std::string& out, const Json& value) { JsonWriter(out).value(value); }

}  // namespace qm::app
