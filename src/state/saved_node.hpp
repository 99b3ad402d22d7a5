#pragma once
// One node of a connection's address space that the user has kept, possibly watched live.
#include <cstdint>
#include <string>

#include "shell/json.hpp"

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
    // Place in the order the saved nodes were added (those loaded at start first); lists follow it. Not part of
    // the JSON form.
    std::uint64_t added = 0;

    bool operator==(const SavedNode&) const = default;
};

// {"id":…,"connection_id":…,"monitor_id":…,"node_id":…,"browse_name":…,"display_name":…,"data_type":…,
//  "monitored":true|false}
Json to_json(const SavedNode& node);

}  // namespace qm::state
