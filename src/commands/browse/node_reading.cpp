/*
 * Reads nine attributes of one node in a single Read and turns the results into the node's
 * details. node_read_request asks for them in kAttributes order, so node_details_json and
 * attributes_json find each result by its position. read_node joins the two, using the session of
 * the given connection. Missing or mistyped results fall back to empty text, "Unspecified",
 * "BaseDataType" or "Good".
 */
#include "commands/browse/node_reading.hpp"

#include <array>

#include "commands/browse/node_class_name.hpp"
#include "commands/browse/requested_node.hpp"
#include "commands/connection/session_lookup.hpp"
#include "commands/decode/variant_kind_name.hpp"
#include "convert/data_type_name.hpp"
#include "convert/node_id_text.hpp"
#include "convert/status_code_text.hpp"
#include "convert/value_text.hpp"
#include "convert/variant_json.hpp"
#include "opcua/services.hpp"

namespace qm::commands {
namespace {

// Pairs an attribute id with the name shown for it in the attributes list.
struct AttributeRow {
    opcua::AttributeId id;
    const char* name;
};

// The row order is the order of the Read's results. The position constants below depend on it, so
// adding or moving a row means updating them.
constexpr std::array<AttributeRow, 9> kAttributes{{
    {opcua::AttributeId::Value, "Value"},
    {opcua::AttributeId::BrowseName, "BrowseName"},
    {opcua::AttributeId::DisplayName, "DisplayName"},
    {opcua::AttributeId::Description, "Description"},
    {opcua::AttributeId::DataType, "DataType"},
    {opcua::AttributeId::ValueRank, "ValueRank"},
    {opcua::AttributeId::ArrayDimensions, "ArrayDimensions"},
    {opcua::AttributeId::AccessLevel, "AccessLevel"},
    {opcua::AttributeId::NodeClass, "NodeClass"},
}};
// Positions in kAttributes and in the response. Description (3), ValueRank (5), ArrayDimensions
// (6) and AccessLevel (7) appear only in the attributes list.
constexpr std::size_t kValue = 0, kBrowseName = 1, kDisplayName = 2, kDataType = 4, kNodeClass = 8;

// The value at the position, when the server answered it with one.
const opcua::Variant* value_at(const std::vector<opcua::DataValue>& values, std::size_t position) {
    // A server may return fewer results than were asked for, and a DataValue may carry no value;
    // both cases give null instead of a read out of range.
    if (position >= values.size() || !values[position].value) return nullptr;
    return &*values[position].value;
}

template <class T>
const T* value_of_kind(const std::vector<opcua::DataValue>& values, std::size_t position) {
    const opcua::Variant* value = value_at(values, position);
    // Also null when the variant holds another kind, for example a DataType result that is not a
    // NodeId.
    return value ? value->get_if<T>() : nullptr;
}

std::string node_class_text(const std::vector<opcua::DataValue>& values) {
    const opcua::Variant* value = value_at(values, kNodeClass);
    if (!value) return "Unspecified";
    // Both integer kinds are read as the NodeClass bit value. A negative Int32 becomes a large
    // unsigned value and so names "Unspecified".
    if (const auto* number = value->get_if<opcua::Int32>()) return node_class_name(static_cast<std::uint32_t>(*number));
    if (const auto* number = value->get_if<opcua::UInt32>()) return node_class_name(*number);
    // Any other kind: a diagnostic naming the kind and showing the value.
    return variant_kind_name(*value) + " " + to_json_text(convert::variant_to_json(*value));
}

Json attributes_json(const std::vector<opcua::DataValue>& values) {
    Json attributes = Json::array();
    // Stops at the shorter of the table and the response, so a short response gives a shorter list
    // and any extra results are ignored.
    for (std::size_t position = 0; position < kAttributes.size() && position < values.size(); ++position) {
        Json attribute = Json::object();
        attribute["name"] = kAttributes[position].name;
        // Only the DataType row holding a NodeId is written as a type name. Every other row, and a
        // DataType of another kind, is written as the variant's JSON.
        const auto* data_type = position == kDataType ? value_of_kind<opcua::NodeId>(values, position) : nullptr;
        attribute["value"] =
            data_type ? Json(convert::data_type_name(*data_type)) : convert::variant_to_json(values[position].value);
        attributes.push_back(std::move(attribute));
    }
    return attributes;
}

}  // namespace

opcua::ReadRequest node_read_request(const opcua::NodeId& node) {
    std::vector<opcua::ReadValueId> reads;
    // One ReadValueId per table row, in table order, each carrying a copy of the node id.
    for (const AttributeRow& row : kAttributes)
        reads.push_back(opcua::ReadValueId{node, static_cast<opcua::UInt32>(row.id), {}, {}});
    return opcua::fresh_read_request(std::move(reads));
}

Json node_details_json(const opcua::NodeId& node, const std::vector<opcua::DataValue>& values) {
    const auto* browse_name = value_of_kind<opcua::QualifiedName>(values, kBrowseName);
    const auto* display_name = value_of_kind<opcua::LocalizedText>(values, kDisplayName);
    const auto* data_type = value_of_kind<opcua::NodeId>(values, kDataType);
    // kValue is 0, so a non-empty vector is enough to index it. The other positions rely on
    // value_at's bounds check.
    const bool has_value_status = !values.empty() && values[kValue].status.has_value();

    Json details = Json::object();
    details["node_id"] = convert::node_id_text(node);
    details["browse_name"] = browse_name ? convert::string_text(browse_name->name) : std::string();
    details["display_name"] = display_name ? convert::string_text(display_name->text) : std::string();
    details["node_class"] = node_class_text(values);
    // A missing or non-NodeId DataType is reported as "BaseDataType", and a Value result without a
    // status below as "Good".
    details["data_type"] = data_type ? convert::data_type_name(*data_type) : std::string("BaseDataType");
    details["value"] = convert::variant_to_json(values.empty() ? std::nullopt : values[kValue].value);
    details["value_status"] = has_value_status ? convert::status_code_text(*values[kValue].status) : "Good";
    details["attributes"] = attributes_json(values);
    return details;
}

asio::awaitable<Json> read_node(CommandContext& context, const NodeArguments& arguments) {
    const std::shared_ptr<opcua::Session> session = session_for_connection(*context.state, arguments.connection_id);
    const opcua::NodeId node = requested_node_id(arguments.node_id);
    // The results keep the request's order, which node_details_json reads by position.
    const opcua::ReadResponse response = co_await opcua::read(*session, node_read_request(node));
    co_return node_details_json(node, response.results);
}

}  // namespace qm::commands
