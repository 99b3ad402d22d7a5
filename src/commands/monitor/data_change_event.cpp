/*
 * Builds the data-change event for one node value in two forms: a JSON tree, or text written
 * directly. For the text form, a per-item prefix holds the connection and node members and the
 * replacement key, and is computed once. Each later value then appends only its value, status and
 * timestamp. The emit functions turn the text form into a shell event and swallow any exception,
 * so a failed value never escapes the monitoring path.
 */
#include "commands/monitor/data_change_event.hpp"

#include "base/json_writer.hpp"
#include "convert/date_time_text.hpp"
#include "convert/node_id_text.hpp"
#include "convert/status_code_text.hpp"
#include "convert/variant_json.hpp"

namespace qm::commands {

Json data_change_event(std::string_view connection_id, const opcua::NodeId& node, const opcua::DataValue& value) {
    Json event = Json::object();
    event["connection_id"] = connection_id;
    event["node_id"] = convert::node_id_text(node);
    event["value"] = convert::variant_to_json(value.value);
    // A value that carries no status code is reported with the literal text Good.
    event["status"] = value.status ? convert::status_code_text(*value.status) : std::string("Good");
    event["source_timestamp"] =
        value.source_timestamp ? Json(convert::datetime_text(*value.source_timestamp)) : Json(nullptr);
    return event;
}

ReplaceableEvent data_change_replacement() { return {kDataChangeEvent, {"connection_id", "node_id"}}; }

DataChangePrefix data_change_prefix(std::string_view connection_id, const opcua::NodeId& node) {
    DataChangePrefix prefix;
    std::string& text = prefix.text;
    JsonWriter json(text);
    json.begin_object();
    json.key("connection_id");
    // Offsets taken around each written member let the key reuse the exact bytes the writer
    // produced for the connection and node texts.
    const std::size_t connection_start = text.size();
    json.text(connection_id);
    const std::size_t connection_end = text.size();
    json.key("node_id");
    const std::size_t node_start = text.size();
    json.text(convert::node_id_text(node));
    const std::size_t node_end = text.size();
    // The prefix stops right after the value key, so each event appends its own value at that
    // point.
    json.key("value");

    // The key members' texts are those just written.
    const std::string_view all(text);
    const std::string_view connection_text = all.substr(connection_start, connection_end - connection_start);
    const std::string_view node_text = all.substr(node_start, node_end - node_start);
    std::string& key = prefix.key;
    // The key is the event name, the connection text and the node text joined by two newlines,
    // reserved at its exact length: with a 5-byte connection text and a 10-byte node text, that is
    // 11 + 5 + 10 + 2 = 28 bytes.
    key.reserve(std::char_traits<char>::length(kDataChangeEvent) + connection_text.size() + node_text.size() + 2);
    key += kDataChangeEvent;
    key += '\n';
    key += connection_text;
    key += '\n';
    key += node_text;
    return prefix;
}

DataChangeText data_change_text(const DataChangePrefix& prefix, const opcua::DataValue& value) {
    // Room for a scalar value, the status and the timestamp: one allocation for most events.
    constexpr std::size_t kRoomAfterPrefix = 128;
    // The key is copied, not moved, so the same prefix can serve the next value.
    DataChangeText written{JsonText{}, prefix.key};
    std::string& text = written.payload.text;
    text.reserve(prefix.text.size() + kRoomAfterPrefix);
    text += prefix.text;
    JsonWriter json(text);
    convert::write_variant_json(json, value.value);
    // A real status goes through the writer; the default status and the timestamp parts are
    // appended as raw text, and each timestamp branch also closes the object.
    if (value.status) {
        json.key("status");
        json.text(convert::status_code_text(*value.status));
    } else {
        text += R"(,"status":"Good")";
    }
    if (value.source_timestamp) {
        // A date-time text is plain ASCII: nothing to escape.
        text += R"(,"source_timestamp":")";
        convert::append_datetime_text(text, *value.source_timestamp);
        text += R"("})";
    } else {
        text += R"(,"source_timestamp":null})";
    }
    return written;
}

DataChangeText data_change_text(std::string_view connection_id, const opcua::NodeId& node,
                                const opcua::DataValue& value) {
    return data_change_text(data_change_prefix(connection_id, node), value);
}

void emit_data_change(AppHandle& app, const DataChangePrefix& prefix, const opcua::DataValue& value) noexcept {
    try {
        DataChangeText written = data_change_text(prefix, value);
        app.emit_text(kDataChangeEvent, std::move(written.payload), std::move(written.key));
    } catch (...) {
        // Nobody is told of a lost live value; the next one follows.
    }
}

void emit_data_change(AppHandle& app, std::string_view connection_id, const opcua::NodeId& node,
                      const opcua::DataValue& value) noexcept {
    try {
        // Building the prefix can throw before the inner noexcept overload is reached, so this
        // catch is the one that covers it.
        emit_data_change(app, data_change_prefix(connection_id, node), value);
    } catch (...) {
        // As above.
    }
}

}  // namespace qm::commands
