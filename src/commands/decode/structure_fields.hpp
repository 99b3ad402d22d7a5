#pragma once
// A structure's fields as the server lists them: the HasComponent references of its type node, each with the
// DataType its target declares.
#include <asio/awaitable.hpp>
#include <vector>

#include "commands/decode/structure_body_decoding.hpp"
#include "opcua/generated/types.hpp"
#include "opcua/session.hpp"

namespace qm::commands {

// One Browse (with its BrowseNext requests), then, when there are components, one Read of their DataType.
// Throws the stack's OpcUaError when a service call fails.
asio::awaitable<std::vector<ComponentField>> lookup_structure_fields(const opcua::Session& session,
                                                                     opcua::NodeId type_node);

// A field per reference in order: the name of its browse name, and the DataType read for it at the same position
// when that is a NodeId, else BaseDataType (i=24).
std::vector<ComponentField> component_fields(const std::vector<opcua::ReferenceDescription>& references,
                                             const std::vector<opcua::DataValue>& data_types);

}  // namespace qm::commands
