#pragma once
// One monitor: a named group of saved nodes on one server connection.
#include <string>
#include <tuple>

#include "base/json_fwd.hpp"
#include "state/record_fields.hpp"

namespace qm::state {

struct MonitorInfo {
    std::string id;
    std::string connection_id;
    std::string name;

    // The columns of table monitors and the members of the JSON form.
    static constexpr auto fields() {
        return std::make_tuple(Field{"id", &MonitorInfo::id}, Field{"connection_id", &MonitorInfo::connection_id},
                               Field{"name", &MonitorInfo::name});
    }

    bool operator==(const MonitorInfo&) const = default;
};

// {"id":…,"connection_id":…,"name":…}
Json to_json(const MonitorInfo& monitor);

}  // namespace qm::state
