#pragma once
// One child of a browsed node as the page receives it: node_id, browse_name, display_name, node_class,
// type_definition, reference_type, is_forward (in that order). Namespace URIs, server indexes, the browse name's
// namespace and the display name's locale are dropped.
#include "base/json_writer.hpp"
#include "opcua/generated/types.hpp"

namespace qm::commands {
// Written straight as text: thousands of children come in one reply.
void write_browse_child(JsonWriter& json, const opcua::ReferenceDescription& reference);
}  // namespace qm::commands
