/*
 * Reads and names the type id that leads every service message, and raises the error for a reply
 * of an unexpected type. The decode templates in the header use these to accept only the expected
 * binary encoding.
 */
#include "opcua/service_message.hpp"

#include "opcua/generated/status_codes.hpp"

namespace qm::opcua {

ExpandedNodeId read_service_message_type(BinaryReader& reader) {
    ExpandedNodeId type_id;
    decode(reader, type_id);
    return type_id;
}

// A match needs a numeric id in namespace 0, no namespace URI and server index 0, so any string id
// or other namespace never matches.
bool is_encoding_of(const ExpandedNodeId& type_id, std::uint32_t binary_encoding_id) {
    const UInt32* id = type_id.node_id.numeric();
    return id && *id == binary_encoding_id && type_id.node_id.namespace_index == 0 && !type_id.namespace_uri &&
           type_id.server_index == 0;
}

std::string service_message_type_name(const ExpandedNodeId& type_id) {
    if (!type_id.namespace_uri && type_id.server_index == 0) {
        if (const StructureInfo* info = find_structure_by_encoding_id(type_id.node_id)) return std::string(info->name);
    }
    const NodeId& node = type_id.node_id;
    // Namespace 0 gets no prefix; numeric 5 in namespace 2 reads "ns=2;i=5".
    std::string text = node.namespace_index != 0 ? "ns=" + std::to_string(node.namespace_index) + ";" : "";
    if (const UInt32* id = node.numeric()) return text + "i=" + std::to_string(*id);
    // A null string identifier prints as "[null]".
    if (const String* s = std::get_if<String>(&node.identifier)) return text + "s=" + s->value_or("[null]");
    return text + "(non-numeric type id)";
}

void throw_unexpected_response(const ExpandedNodeId& type_id) {
    throw OpcUaError(status::BadUnknownResponse,
                     "Received an unexpected response to the request: " + service_message_type_name(type_id));
}

}  // namespace qm::opcua
