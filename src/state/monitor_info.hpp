#pragma once
// One monitor: a named group of saved nodes on one server connection.
#include <string>

#include "shell/json.hpp"

namespace qm::state {

struct MonitorInfo {
    std::string id;
    std::string connection_id;
    std::string name;

    bool operator==(const MonitorInfo&) const = default;
};

// {"id":…,"connection_id":…,"name":…}
Json to_json(const MonitorInfo& monitor);

}  // namespace qm::state
