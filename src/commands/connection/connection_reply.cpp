#include "commands/connection/connection_reply.hpp"

namespace qm::commands {

Json connection_reply(const state::ConnectionRecord& record, bool has_password, std::string_view status,
                      bool connected) {
    Json reply = Json::object();
    reply["id"] = record.id;
    reply["name"] = record.name;
    reply["group"] = record.group;
    reply["url"] = record.url;
    reply["endpoint_url"] = record.endpoint_url;
    reply["security_policy"] = record.security_policy;
    reply["security_mode"] = record.security_mode;
    reply["username"] = record.username;
    reply["has_password"] = has_password;
    reply["status"] = status;
    reply["connected"] = connected;
    reply["pinned"] = record.pinned;
    return reply;
}

}  // namespace qm::commands
