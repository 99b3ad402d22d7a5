#include "commands/monitor/data_change_event.hpp"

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
    event["status"] = value.status ? convert::status_code_text(*value.status) : std::string("Good");
    event["source_timestamp"] =
        value.source_timestamp ? Json(convert::datetime_text(*value.source_timestamp)) : Json(nullptr);
    return event;
}

shell::ReplaceableEvent data_change_replacement() { return {kDataChangeEvent, {"connection_id", "node_id"}}; }

void emit_data_change(shell::AppHandle& app, const Json& event) noexcept {
    try {
        app.emit(kDataChangeEvent, event);
    } catch (...) {
        // Nobody is told of a lost live value; the next one follows.
    }
}

}  // namespace qm::commands
