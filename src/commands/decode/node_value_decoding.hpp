#pragma once
// decode_node_value: the fields of a structure value, or of every element of an array of structures.
#include <asio/awaitable.hpp>
#include <vector>

#include "base/json.hpp"
#include "commands/browse/browse_arguments.hpp"
#include "commands/decode/defined_types.hpp"
#include "commands/decode/extension_object_body.hpp"
#include "commands/decode/structure_body_decoding.hpp"
#include "commands/support/command_context.hpp"

namespace qm::commands {

struct StructureElements {
    bool is_array = false;
    std::vector<ElementBody> bodies;  // never empty
};

// The element bodies of a node's value; throws CommandError "extension object has no body", "empty array",
// "expected ExtensionObject, got {kind}" or "value is not a structure or array of structures".
StructureElements structure_elements(const opcua::Variant& value);

// {"element_type", "is_array", "elements": [{"index", "fields": [{"name", "data_type", "value"}]}]}, every element
// decoded with the one field list.
Json decoded_value_json(const StructureElements& elements, const std::vector<ComponentField>& fields);
// The same, every element decoded by the one definition. Throws CommandError "{data type}: {why}" for a definition
// that is not decoded (definition_refusal).
Json decoded_value_json(const StructureElements& elements, const DefinedStructure& defined);

asio::awaitable<Json> decode_node_value(CommandContext& context, const NodeArguments& arguments);

}  // namespace qm::commands
