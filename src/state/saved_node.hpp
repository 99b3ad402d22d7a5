#pragma once
// One node of a connection's address space that the user has kept, possibly watched live.
#include <cstdint>
#include <string>
#include <tuple>

#include "base/json_fwd.hpp"
#include "state/record_fields.hpp"

namespace qm::state {

struct SavedNode {
    std::string id;
    std::string connection_id;
    std::string monitor_id;
    std::string node_id;
    std::string browse_name;
    std::string display_name;
    std::string data_type;
    bool monitored = false;
    // Place in the order the saved nodes were added (those loaded at start first); lists follow it. Neither
    // stored nor part of the JSON form.
    std::uint64_t added = 0;

    // The columns of table saved_nodes and the members of the JSON form.
    static constexpr auto fields() {
        return std::make_tuple(Field{"id", &SavedNode::id}, Field{"connection_id", &SavedNode::connection_id},
                               Field{"monitor_id", &SavedNode::monitor_id}, Field{"node_id", &SavedNode::node_id},
                               Field{"browse_name", &SavedNode::browse_name},
                               Field{"display_name", &SavedNode::display_name},
                               Field{"data_type", &SavedNode::data_type}, Field{"monitored", &SavedNode::monitored});
    }

    bool operator==(const SavedNode&) const = default;
};

// {"id":…,"connection_id":…,"monitor_id":…,"node_id":…,"browse_name":…,"display_name":…,"data_type":…,
//  "monitored":true|false}
Json to_json(const SavedNode& node);

}  // namespace qm::state
