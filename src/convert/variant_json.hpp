#pragma once
// OPC UA values to the JSON the page receives. One-way: array dimensions, locales and the like are dropped.
//
// empty → null; Boolean → true/false; integers → exact integers (negative as signed, others unsigned);
// Float (widened exactly) and Double → number, null when not finite; String → text ("[null]" when null);
// DateTime, Guid, StatusCode, NodeId, ExpandedNodeId → their texts; ByteString → base64 ("" when null);
// XmlElement → "<xml element>"; QualifiedName → "ns:name" or the bare name in namespace 0;
// LocalizedText → its text; ExtensionObject → extension_object_text; DiagnosticInfo → "<diagnostic info>";
// DataValue → {"source_timestamp"?, "status", "value"}; arrays → flat JSON arrays of their elements.

#include "base/json.hpp"
#include "base/json_writer.hpp"
#include "opcua/builtin_types.hpp"

#include <optional>

namespace qm::convert {

// Never throws for any value; texts are valid UTF-8.
Json variant_to_json(const std::optional<opcua::Variant>& value);
Json variant_to_json(const opcua::Variant& value);

// The object form of a DataValue; keys in byte order, "source_timestamp" only when it has one, "status"
// "Good" when it has none.
Json data_value_to_json(const opcua::DataValue& value);

// The same JSON written straight as text, without a tree: the same bytes as to_json_text(variant_to_json(value)).
void write_variant_json(JsonWriter& json, const std::optional<opcua::Variant>& value);
void write_variant_json(JsonWriter& json, const opcua::Variant& value);

// A double number, or null for NaN and the infinities.
Json json_number_from_f64(double x);

}  // namespace qm::convert
