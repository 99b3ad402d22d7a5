#pragma once
// The one-connection reply of connect, reconnect and update_connection: the stored fields without the
// password, whether a password is kept, the live status and the flags, members in the page's order.
#include <string_view>

#include "shell/json.hpp"
#include "state/connection_entry.hpp"

namespace qm::commands {

Json connection_reply(const state::ConnectionRecord& record, bool has_password, std::string_view status,
                      bool connected);

}  // namespace qm::commands
