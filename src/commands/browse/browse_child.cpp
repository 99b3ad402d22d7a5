#include "commands/browse/browse_child.hpp"

#include "commands/browse/node_class_name.hpp"
#include "convert/node_id_text.hpp"
#include "convert/value_text.hpp"

namespace qm::commands {

Json browse_child_json(const opcua::ReferenceDescription& reference) {
    // Members appended in reply order without a lookup each: thousands of children come in one reply.
    Json child = Json::object();
    auto& members = child.get_ref<Json::object_t&>();
    members.reserve(7);
    members.emplace_back("node_id", convert::node_id_text(reference.node_id.node_id));
    members.emplace_back("browse_name", convert::string_text(reference.browse_name.name));
    members.emplace_back("display_name", convert::string_text(reference.display_name.text));
    members.emplace_back("node_class", node_class_name(static_cast<std::uint32_t>(reference.node_class)));
    members.emplace_back("type_definition", convert::node_id_text(reference.type_definition.node_id));
    members.emplace_back("reference_type", convert::node_id_text(reference.reference_type_id));
    members.emplace_back("is_forward", reference.is_forward);
    return child;
}

}  // namespace qm::commands
