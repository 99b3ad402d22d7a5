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
        return std::make_tuple(ArgumentField{"connId", &CreateMonitorArguments::connection_id},
                               ArgumentField{"name", &CreateMonitorArguments::name});
    }
};

// delete_monitor: "id" is a monitor id.
struct MonitorIdArguments {
    std::string monitor_id;

    static constexpr auto fields() { return std::make_tuple(ArgumentField{"id", &MonitorIdArguments::monitor_id}); }
};

struct SaveNodeArguments {
    std::string connection_id;
    std::string monitor_id;
    std::string node_id;
    std::string browse_name;
    std::string display_name;
    std::string data_type;

    static constexpr auto fields() {
        return std::make_tuple(ArgumentField{"connId", &SaveNodeArguments::connection_id},
                               ArgumentField{"monitorId", &SaveNodeArguments::monitor_id},
                               ArgumentField{"nodeId", &SaveNodeArguments::node_id},
                               ArgumentField{"browseName", &SaveNodeArguments::browse_name},
                               ArgumentField{"displayName", &SaveNodeArguments::display_name},
                               ArgumentField{"dataType", &SaveNodeArguments::data_type});
    }
};

// remove_saved_node, start_monitoring, stop_monitoring: "id" is a saved-node id.
struct SavedNodeIdArguments {
    std::string saved_node_id;

    static constexpr auto fields() {
        return std::make_tuple(ArgumentField{"id", &SavedNodeIdArguments::saved_node_id});
    }
};

}  // namespace qm::commands
