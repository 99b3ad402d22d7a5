#pragma once
// Structure bodies in the OPC UA binary encoding, decoded field by field into JSON values. Only the built-in types
// are decoded; a field of any other type gets a marker text. Nothing here fails: a field that does not fit in the
// bytes left is null, and the next field is read from where the last one ended.
//
// Positions are 64-bit and may pass the end of the body. Array counts read from the body are cut to what the
// bytes left can hold before anything is allocated.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "opcua/builtin_types.hpp"

namespace qm::commands {

// One field of a structure as the server lists it: a component's name and the data type it declares.
struct ComponentField {
    std::string name;
    opcua::NodeId data_type;
};

// One decoded field: the component's name, the display name of its data type and its value.
struct DecodedField {
    std::string name;
    std::string data_type;
    Json value;
};

// A field's value and the bytes it took (0 for a marker text or a value that does not fit).
struct FieldResult {
    Json value;
    std::uint64_t consumed = 0;
};

using BodyBytes = std::span<const std::uint8_t>;

std::vector<DecodedField> decode_structure_body(BodyBytes body, const std::vector<ComponentField>& fields);

// A field of the declared data type at the position: "<unknown type>" for a type whose identifier is not numeric,
// "<nested structure>" for any type outside namespace 0 (neither takes a byte), else decode_builtin_field.
FieldResult decode_declared_field(BodyBytes body, std::uint64_t position, const opcua::NodeId& data_type);

// A namespace-0 data type by its numeric identifier; "<unhandled type i={id}>" for a type without a decoding.
FieldResult decode_builtin_field(BodyBytes body, std::uint64_t position, std::uint32_t type_id);

FieldResult decode_string_field(BodyBytes body, std::uint64_t position);
// The bytes as lower-case hex without separators.
FieldResult decode_byte_string_field(BodyBytes body, std::uint64_t position);
FieldResult decode_guid_field(BodyBytes body, std::uint64_t position);
// "YYYY-MM-DDThh:mm:ssZ", cut to the whole second toward the earlier one.
FieldResult decode_datetime_field(BodyBytes body, std::uint64_t position);
// NodeId and ExpandedNodeId: "ns={ns};i={id}", "ns={ns};{text}", "ns={ns};{guid}", "ns={ns};b={hex}", or
// "<unknown NodeId encoding 0x{byte}>" for any other encoding byte (also the expanded forms with flags).
FieldResult decode_node_id_field(BodyBytes body, std::uint64_t position);
// A Variant of a type up to String, scalar or array (one flat array); "<variant type {T}>" for other types.
FieldResult decode_variant_field(BodyBytes body, std::uint64_t position);

}  // namespace qm::commands
