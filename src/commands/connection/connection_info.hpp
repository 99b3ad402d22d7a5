#pragma once
// A connection as the page sees it: the stored fields without the password, whether one is kept, the live status
// and the connected flag.
#include <string>

#include "base/json.hpp"
#include "state/connection_entry.hpp"

namespace qm::commands {

struct ConnectionInfo {
    state::ConnectionRecord stored;  // the password left empty
    bool has_password = false;
    std::string status;
    bool connected = false;

    bool operator==(const ConnectionInfo&) const = default;
};

// The page's view of the stored fields with the given live state; only whether a password is stored is kept.
ConnectionInfo connection_info(const state::ConnectionRecord& record, std::string status, bool connected);

// The row of one entry, copied while its shard is locked.
ConnectionInfo connection_row(const state::ConnectionEntry& entry);

// {"id":…,"name":…,"group":…,"url":…,"endpoint_url":…,"security_policy":…,"security_mode":…,"username":…,
//  "has_password":…,"status":…,"connected":…,"pinned":…}
Json to_json(const ConnectionInfo& info);

}  // namespace qm::commands
