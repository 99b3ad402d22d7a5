#include "state/monitor_info.hpp"
#include "state/saved_node.hpp"

namespace qm::state {

Json to_json(const MonitorInfo& monitor) {
    Json json = Json::object();
    json["id"] = monitor.id;
    json["connection_id"] = monitor.connection_id;
    json["name"] = monitor.name;
    return json;
}

Json to_json(const SavedNode& node) {
    Json json = Json::object();
    json["id"] = node.id;
    json["connection_id"] = node.connection_id;
    json["monitor_id"] = node.monitor_id;
    json["node_id"] = node.node_id;
    json["browse_name"] = node.browse_name;
    json["display_name"] = node.display_name;
    json["data_type"] = node.data_type;
    json["monitored"] = node.monitored;
    return json;
}

}  // namespace qm::state
