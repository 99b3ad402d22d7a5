#include "commands/connection/connection_info.hpp"

namespace qm::commands {

ConnectionInfo connection_row(const state::ConnectionEntry& entry) {
    return ConnectionInfo{
        .id = entry.id,
        .name = entry.name,
        .group = entry.group,
        .url = entry.url,
        .endpoint_url = entry.endpoint_url,
        .security_policy = entry.security_policy,
        .security_mode = entry.security_mode,
        .username = entry.username,
        .has_password = !entry.password.empty(),
        .status = entry.status,
        .connected = entry.connected,
        .pinned = entry.pinned,
    };
}

Json to_json(const ConnectionInfo& info) {
    Json json = Json::object();
    json["id"] = info.id;
    json["name"] = info.name;
    json["group"] = info.group;
    json["url"] = info.url;
    json["endpoint_url"] = info.endpoint_url;
    json["security_policy"] = info.security_policy;
    json["security_mode"] = info.security_mode;
    json["username"] = info.username;
    json["has_password"] = info.has_password;
    json["status"] = info.status;
    json["connected"] = info.connected;
    json["pinned"] = info.pinned;
    return json;
}

}  // namespace qm::commands
