#pragma once
// A connection as the page sees it: the stored fields without the password, the live status and three flags.
#include <string>

#include "shell/json.hpp"
#include "state/connection_entry.hpp"

namespace qm::commands {

struct ConnectionInfo {
    std::string id;
    std::string name;
    std::string group;
    std::string url;
    std::string endpoint_url;
    std::string security_policy;
    std::string security_mode;
    std::string username;
    bool has_password = false;
    std::string status;
    bool connected = false;
    bool pinned = false;

    bool operator==(const ConnectionInfo&) const = default;
};

// The row of one entry, copied while its shard is locked. Only whether a password is stored is kept; status and
// connected are copied each on its own.
ConnectionInfo connection_row(const state::ConnectionEntry& entry);

// One object with the members in field order.
Json to_json(const ConnectionInfo& info);

}  // namespace qm::commands
