#pragma once
// The body of one structure element: the type node the stack reports for it and its bytes in the binary encoding.
#include <cstdint>
#include <vector>

#include "convert/result.hpp"
#include "opcua/builtin_types.hpp"

namespace qm::commands {

struct ElementBody {
    // The structure's data type for a body the stack decoded; the encoding's node id for a body kept as bytes.
    opcua::NodeId type_node;
    // Without the ExtensionObject's own type id, encoding byte and length; none for an XML body.
    std::vector<std::uint8_t> bytes;
};

// Fails with "expected ExtensionObject, got {kind}" or "extension object has no body".
convert::Result<ElementBody> extension_object_body(const opcua::Variant& element);
convert::Result<ElementBody> extension_object_body(const opcua::ExtensionObject& element);

}  // namespace qm::commands
