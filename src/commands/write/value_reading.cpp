#include "commands/write/value_reading.hpp"

#include <algorithm>

#include "commands/connection/session_lookup.hpp"
#include "convert/node_id_text.hpp"
#include "convert/status_code_text.hpp"
#include "convert/variant_json.hpp"
#include "opcua/services.hpp"

namespace qm::commands {
namespace {

// A row less its node id, with a short scalar value: {"node_id":"","value":123456,"status":"Good"},
constexpr std::size_t usual_row_bytes = 48;

}  // namespace

std::vector<KeptNodeId> kept_node_ids(const std::vector<std::string>& texts) {
    std::vector<KeptNodeId> kept;
    kept.reserve(texts.size());
    for (const std::string& text : texts) {
        if (std::optional<opcua::NodeId> node = convert::try_parse_node_id(text))
            kept.push_back({text, std::move(*node)});
    }
    return kept;
}

JsonText node_value_rows_json(const std::vector<KeptNodeId>& kept, const std::vector<opcua::DataValue>& values) {
    const std::size_t count = std::min(kept.size(), values.size());
    JsonText rows;
    // Room for the usual row, a scalar value with its node id, so that a large reply is not moved as it grows.
    std::size_t usual = 2;
    for (std::size_t index = 0; index < count; ++index) usual += kept[index].text.size() + usual_row_bytes;
    rows.text.reserve(usual);
    JsonWriter json(rows.text);
    json.begin_array();
    for (std::size_t index = 0; index < count; ++index) {
        const opcua::DataValue& value = values[index];
        json.begin_object();
        json.key("node_id");
        json.text(kept[index].text);
        json.key("value");
        convert::write_variant_json(json, value.value);
        json.key("status");
        json.text(value.status ? convert::status_code_text(*value.status) : std::string("Good"));
        json.end_object();
    }
    json.end_array();
    return rows;
}

asio::awaitable<JsonText> read_node_values(CommandContext& context, const ReadNodeValuesArguments& arguments) {
    const std::shared_ptr<opcua::Session> session = session_for_connection(*context.state, arguments.connection_id);
    std::vector<KeptNodeId> kept = kept_node_ids(arguments.node_ids);
    // Nothing to read: no rows, and no request.
    if (kept.empty()) co_return node_value_rows_json(kept, {});
    std::vector<opcua::ReadValueId> reads;
    reads.reserve(kept.size());
    // The nodes go into the request; the rows need only the texts.
    for (KeptNodeId& node : kept) {
        reads.push_back(
            opcua::ReadValueId{std::move(node.node), static_cast<opcua::UInt32>(opcua::AttributeId::Value), {}, {}});
    }
    const opcua::ReadResponse response = co_await opcua::read(*session, opcua::fresh_read_request(std::move(reads)));
    co_return node_value_rows_json(kept, response.results);
}

}  // namespace qm::commands
