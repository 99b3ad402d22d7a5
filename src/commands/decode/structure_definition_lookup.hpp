#pragma once
// A structure's fields from its DataType's DataTypeDefinition attribute, for servers that describe structures that
// way instead of with HasComponent field nodes.
#include <asio/awaitable.hpp>
#include <optional>
#include <vector>

#include "commands/decode/defined_types.hpp"
#include "opcua/session.hpp"

namespace qm::commands {

// Reads the DataTypeDefinition of the body's type node or, when that node is an encoding, of the DataType it
// encodes (found through its inverse HasEncoding reference). Then, level by level, the definitions of the field
// types not known yet: one Read per level, and one Browse for the supertypes of the types that have none. Each type
// is looked up once per call; levels and types are bounded (kMaxStructureNesting, kMaxDefinedTypes), and a type cut
// off there is unknown. nullopt when neither node has a structure definition. Throws the stack's OpcUaError when
// a service call fails.
asio::awaitable<std::optional<DefinedStructure>> lookup_structure_definition(const opcua::Session& session,
                                                                             opcua::NodeId type_node);

// What one type's DataTypeDefinition and IsAbstract attributes say; nullopt when the type has no definition and is
// described by its supertype.
std::optional<TypeDescription> describe_type(const opcua::DataValue& definition, const opcua::DataValue& is_abstract);

// The field types of a definition that are neither built in nor known yet, each once, in field order.
std::vector<opcua::NodeId> unknown_field_types(const opcua::StructureDefinition& definition, const DefinedTypes& types);

}  // namespace qm::commands
