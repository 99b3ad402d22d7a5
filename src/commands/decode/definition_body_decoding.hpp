#pragma once
// Structure bodies decoded by the structure's definition. Every value shows what the field-by-field decoder shows
// for a field of its declared data type: a nested structure as "<nested structure>", a namespace-0 type it does not
// decode (an enumeration, a subtype of a built-in type) as "<unhandled type i={id}>". The definition tells where each
// value ends, so the fields after such a value stay in place. Arrays are JSON arrays of such values, optional
// fields that are absent null.
//
// Nothing fails. Once a value cannot be placed (the body ends early or is malformed, a type is not known or not
// decodable, the nesting or the value budget runs out) every later value is null.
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
