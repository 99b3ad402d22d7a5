#include "commands/monitor/data_change_event.hpp"

#include "convert/date_time_text.hpp"
#include "convert/node_id_text.hpp"
#include "convert/status_code_text.hpp"
#include "convert/variant_json.hpp"
#include "shell/json_writer.hpp"

namespace qm::commands {

Json data_change_event(std::string_view connection_id, const opcua::NodeId& node, const opcua::DataValue& value) {
    Json event = Json::object();
    event["connection_id"] = connection_id;
    event["node_id"] = convert::node_id_text(node);
    event["value"] = convert::variant_to_json(value.value);
    event["status"] = value.status ? convert::status_code_text(*value.status) : std::string("Good");
    event["source_timestamp"] =
        value.source_timestamp ? Json(convert::datetime_text(*value.source_timestamp)) : Json(nullptr);
    return event;
}

shell::ReplaceableEvent data_change_replacement() { return {kDataChangeEvent, {"connection_id", "node_id"}}; }

DataChangeText data_change_text(std::string_view connection_id, const opcua::NodeId& node,
                                const opcua::DataValue& value) {
    DataChangeText written;
    std::string& text = written.payload.text;
    JsonWriter json(text);
    json.begin_object();
    json.key("connection_id");
    const std::size_t connection_start = text.size();
    json.text(connection_id);
    const std::size_t connection_end = text.size();
    json.key("node_id");
    const std::size_t node_start = text.size();
    json.text(convert::node_id_text(node));
    const std::size_t node_end = text.size();
    json.key("value");
    convert::write_variant_json(json, value.value);
    json.key("status");
    json.text(value.status ? convert::status_code_text(*value.status) : std::string("Good"));
    json.key("source_timestamp");
    if (value.source_timestamp) {
        json.text(convert::datetime_text(*value.source_timestamp));
    } else {
        json.null();
    }
    json.end_object();

    // The key members' texts are those just written.
    const std::string_view all(text);
    const std::string_view connection_text = all.substr(connection_start, connection_end - connection_start);
    const std::string_view node_text = all.substr(node_start, node_end - node_start);
    std::string& key = written.key;
    key.reserve(std::char_traits<char>::length(kDataChangeEvent) + connection_text.size() + node_text.size() + 2);
    key += kDataChangeEvent;
    key += '\n';
    key += connection_text;
    key += '\n';
    key += node_text;
    return written;
}

void emit_data_change(shell::AppHandle& app, std::string_view connection_id, const opcua::NodeId& node,
                      const opcua::DataValue& value) noexcept {
    try {
        DataChangeText written = data_change_text(connection_id, node, value);
        app.emit_text(kDataChangeEvent, std::move(written.payload), std::move(written.key));
    } catch (...) {
        // Nobody is told of a lost live value; the next one follows.
    }
}

}  // namespace qm::commands
