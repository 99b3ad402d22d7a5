/*
 * Turns a stored record and the connection's live state into the page's JSON for one connection,
 * going through ConnectionInfo and to_json like the list rows.
 */
#include "commands/connection/connection_reply.hpp"

#include "commands/connection/connection_info.hpp"

namespace qm::commands {

Json connection_reply(const state::ConnectionRecord& record, bool has_password, std::string_view status,
                      bool connected) {
    return to_json(ConnectionInfo{record.id, record.name, record.group, record.url, record.endpoint_url,
                                  record.security_policy, record.security_mode, record.username, has_password,
                                  std::string(status), connected, record.pinned});
}

}  // namespace qm::commands
