#pragma once
// Structure bodies decoded by the structure's definition: nested structures as JSON objects of their fields by
// name, arrays as JSON arrays, optional fields that are absent as null, enumerations as their Int32 value. A
// built-in field shows what the field-by-field decoder shows for it (marker texts included), but always takes its
// exact size, so the fields after it stay in place.
//
// Nothing fails. Once a value cannot be placed (the body ends early or is malformed, a type is not decodable, the
// nesting or the value budget runs out) that value and every later one is null, or the marker that says why.
#include <cstddef>
#include <vector>

#include "commands/decode/defined_types.hpp"
#include "commands/decode/structure_body_decoding.hpp"

namespace qm::commands {

// The values one call may still decode below the top-level fields; shared by every element of an array value.
struct DecodeBudget {
    std::size_t values_left = kMaxDecodedValues;
};

// One row per field of the definition, in its order: the field's name ("[null]" for a null one), the name of its
// declared data type and its value. A refused definition (definition_refusal) gives no rows.
std::vector<DecodedField> decode_defined_body(BodyBytes body, const opcua::StructureDefinition& definition,
                                              const DefinedTypes& types, DecodeBudget& budget);

}  // namespace qm::commands
