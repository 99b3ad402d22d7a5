/*
 * Writes one browse reference straight into the reply's JSON writer as an object with a fixed key
 * order. Only the node ids as text, the two names' text, the node class name and the direction are
 * kept.
 */
#include "commands/browse/browse_child.hpp"

#include "commands/browse/node_class_name.hpp"
#include "convert/node_id_text.hpp"
#include "convert/value_text.hpp"

namespace qm::commands {

void write_browse_child(JsonWriter& json, const opcua::ReferenceDescription& reference) {
    json.begin_object();
    json.key("node_id");
    json.text(convert::node_id_text(reference.node_id.node_id));
    json.key("browse_name");
    json.text(convert::string_text(reference.browse_name.name));
    json.key("display_name");
    json.text(convert::string_text(reference.display_name.text));
    json.key("node_class");
    // The enum's bit value goes through node_class_name, so a value that is not one of the eight
    // single bits is written as "Unspecified".
    json.text(node_class_name(static_cast<std::uint32_t>(reference.node_class)));
    json.key("type_definition");
    json.text(convert::node_id_text(reference.type_definition.node_id));
    json.key("reference_type");
    json.text(convert::node_id_text(reference.reference_type_id));
    json.key("is_forward");
    json.boolean(reference.is_forward);
    json.end_object();
}

}  // namespace qm::commands
