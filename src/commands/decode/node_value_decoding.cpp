/*
 * Reads a node's Value and DataType in one batched Read, collects the binary body of each
 * structure element in the value, and decodes each body into rows of name, data type and value.
 * Field nodes found by lookup_structure_fields take precedence. Only when there are none is the
 * DataType's definition looked up and walked by decode_defined_body. Both decodings share
 * decoded_value_json_with, which builds the JSON shell. The element type comes from the first
 * body, so every element is shown under that one type.
 */
#include "commands/decode/node_value_decoding.hpp"

#include "commands/browse/requested_node.hpp"
#include "commands/connection/session_lookup.hpp"
#include "commands/decode/definition_body_decoding.hpp"
#include "commands/decode/structure_definition_lookup.hpp"
#include "commands/decode/structure_fields.hpp"
#include "commands/decode/variant_kind_name.hpp"
#include "commands/support/command_error.hpp"
#include "convert/data_type_name.hpp"
#include "opcua/services.hpp"

namespace qm::commands {
namespace {

// Tells an opcua::Array alternative of the Variant from a scalar one, so the visit below loops
// only over array alternatives and passes the others over.
template <class T>
constexpr bool kIsArray = false;
template <class T>
constexpr bool kIsArray<opcua::Array<T>> = true;

// Unwraps a body, or turns its failure text into the CommandError that the command reports.
ElementBody body_or_fail(const convert::Result<ElementBody>& body) {
    if (!body) throw CommandError(body.error());
    return body.value();
}

// Every element's fields as decode_body(bytes) gives them.
template <class DecodeBody>
Json decoded_value_json_with(const StructureElements& elements, DecodeBody decode_body) {
    Json decoded = Json::object();
    // The element type is read from the first body without a check, so bodies must hold at least
    // one entry.
    decoded["element_type"] = convert::data_type_name(elements.bodies.front().type_node);
    decoded["is_array"] = elements.is_array;
    Json rows = Json::array();
    for (std::size_t index = 0; index < elements.bodies.size(); ++index) {
        Json field_rows = Json::array();
        for (DecodedField& field : decode_body(elements.bodies[index].bytes)) {
            Json row = Json::object();
            row["name"] = std::move(field.name);
            row["data_type"] = std::move(field.data_type);
            row["value"] = std::move(field.value);
            field_rows.push_back(std::move(row));
        }
        Json element = Json::object();
        // The element's position in the value's array; 0 for a scalar structure.
        element["index"] = static_cast<std::uint64_t>(index);
        element["fields"] = std::move(field_rows);
        rows.push_back(std::move(element));
    }
    decoded["elements"] = std::move(rows);
    return decoded;
}

}  // namespace

StructureElements structure_elements(const opcua::Variant& value) {
    StructureElements elements;
    // A scalar ExtensionObject gives one body and leaves is_array false.
    if (const auto* object = value.get_if<opcua::ExtensionObject>()) {
        elements.bodies.push_back(body_or_fail(extension_object_body(*object)));
        return elements;
    }
    if (!value.is_array()) throw CommandError("value is not a structure or array of structures");
    elements.is_array = true;
    std::visit(
        [&](const auto& held) {
            using Held = std::remove_cvref_t<decltype(held)>;
            if constexpr (kIsArray<Held>) {
                // An empty array fails here, so a body list built from an array is never empty.
                if (held.empty()) throw CommandError("empty array");
                for (const auto& element : held) {
                    // Arrays of ExtensionObjects and arrays of Variants are accepted. A Variant
                    // element that holds anything else fails inside extension_object_body, naming
                    // its kind.
                    if constexpr (std::is_same_v<Held, opcua::Array<opcua::ExtensionObject>>) {
                        elements.bodies.push_back(body_or_fail(extension_object_body(element)));
                    } else if constexpr (std::is_same_v<Held, opcua::Array<opcua::Variant>>) {
                        elements.bodies.push_back(body_or_fail(extension_object_body(element)));
                    } else {
                        // The first element of any other array type ends the command. Its kind is
                        // taken from a Variant wrapped around that element.
                        throw CommandError("expected ExtensionObject, got " +
                                           variant_kind_name(opcua::Variant(element)));
                    }
                }
            }
        },
        value.value);
    return elements;
}

Json decoded_value_json(const StructureElements& elements, const std::vector<ComponentField>& fields) {
    return decoded_value_json_with(elements, [&](BodyBytes body) { return decode_structure_body(body, fields); });
}

Json decoded_value_json(const StructureElements& elements, const DefinedStructure& defined) {
    // A refused definition fails the whole command up front, whereas decode_defined_body would
    // only give each element an empty row list.
    if (const std::optional<std::string> refusal = definition_refusal(defined.definition))
        throw CommandError(convert::data_type_name(defined.data_type) + ": " + *refusal);
    // One budget serves the whole value: every element's body draws from it. A long array of deep
    // structures therefore runs dry and its later values go null, instead of each element getting
    // a fresh allowance.
    DecodeBudget budget;
    return decoded_value_json_with(
        elements, [&](BodyBytes body) { return decode_defined_body(body, defined.definition, defined.types, budget); });
}

asio::awaitable<Json> decode_node_value(CommandContext& context, const NodeArguments& arguments) {
    const std::shared_ptr<opcua::Session> session = session_for_connection(*context.state, arguments.connection_id);
    const opcua::NodeId node = requested_node_id(arguments.node_id);
    // Both attributes go in one request, Value first, so results[0] and results[1] are matched to
    // them by position.
    std::vector<opcua::ReadValueId> reads{
        opcua::ReadValueId{node, static_cast<opcua::UInt32>(opcua::AttributeId::Value), {}, {}},
        opcua::ReadValueId{node, static_cast<opcua::UInt32>(opcua::AttributeId::DataType), {}, {}}};
    // joins the session's other Read calls of the moment (a tree probes many nodes at once)
    const opcua::ReadResponse response = co_await session->batcher().read(opcua::fresh_read_request(std::move(reads)));
    const std::vector<opcua::DataValue>& results = response.results;
    if (results.empty() || !results[0].value) throw CommandError("node has no value");
    // The DataType must come back as a NodeId, though the lookups below start from the type node
    // that the element bodies report.
    if (results.size() < 2 || !results[1].value || !results[1].value->get_if<opcua::NodeId>())
        throw CommandError("node has no data type");
    const StructureElements elements = structure_elements(*results[0].value);
    const opcua::NodeId& type_node = elements.bodies.front().type_node;
    const std::vector<ComponentField> fields = co_await lookup_structure_fields(*session, type_node);
    if (!fields.empty()) co_return decoded_value_json(elements, fields);
    // No field nodes: the DataType's own definition, when the server gives one.
    const std::optional<DefinedStructure> defined = co_await lookup_structure_definition(*session, type_node);
    // Without a definition the empty field list is decoded, so every element comes back with no
    // field rows rather than an error.
    if (!defined) co_return decoded_value_json(elements, fields);
    co_return decoded_value_json(elements, *defined);
}

}  // namespace qm::commands
