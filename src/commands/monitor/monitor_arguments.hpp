#pragma once
// The argument records of the monitor commands: monitors, saved nodes and their monitoring.
#include <string>
#include <tuple>

#include "commands/support/argument_record.hpp"

namespace qm::commands {

struct CreateMonitorArguments {
    std::string connection_id;
    std::string name;

    static constexpr auto fields() {
        return std::make_tuple(Field{"connId", &CreateMonitorArguments::connection_id},
                               Field{"name", &CreateMonitorArguments::name});
    }
};

// delete_monitor: "id" is a monitor id.
struct MonitorIdArguments {
    std::string monitor_id;

    static constexpr auto fields() { return std::make_tuple(Field{"id", &MonitorIdArguments::monitor_id}); }
};

struct SaveNodeArguments {
    std::string connection_id;
    std::string monitor_id;
    std::string node_id;
    std::string browse_name;
    std::string display_name;
    std::string data_type;

    static constexpr auto fields() {
        return std::make_tuple(
            Field{"connId", &SaveNodeArguments::connection_id}, Field{"monitorId", &SaveNodeArguments::monitor_id},
            Field{"nodeId", &SaveNodeArguments::node_id}, Field{"browseName", &SaveNodeArguments::browse_name},
            Field{"displayName", &SaveNodeArguments::display_name}, Field{"dataType", &SaveNodeArguments::data_type});
    }
};

// remove_saved_node, start_monitoring, stop_monitoring: "id" is a saved-node id.
struct SavedNodeIdArguments {
    std::string saved_node_id;

    static constexpr auto fields() { return std::make_tuple(Field{"id", &SavedNodeIdArguments::saved_node_id}); }
};

}  // namespace qm::commands
