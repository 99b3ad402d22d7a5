#include "commands/browse/browse_child.hpp"

#include "commands/browse/node_class_name.hpp"
#include "convert/node_id_text.hpp"
#include "convert/value_text.hpp"

namespace qm::commands {

Json browse_child_json(const opcua::ReferenceDescription& reference) {
    Json child = Json::object();
    child["node_id"] = convert::node_id_text(reference.node_id.node_id);
    child["browse_name"] = convert::string_text(reference.browse_name.name);
    child["display_name"] = convert::string_text(reference.display_name.text);
    child["node_class"] = node_class_name(static_cast<std::uint32_t>(reference.node_class));
    child["type_definition"] = convert::node_id_text(reference.type_definition.node_id);
    child["reference_type"] = convert::node_id_text(reference.reference_type_id);
    child["is_forward"] = reference.is_forward;
    return child;
}

}  // namespace qm::commands
