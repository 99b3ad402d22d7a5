#pragma once
// The "connection-status" event: a connection's state changed without a command of the page (its session gave up
// reconnecting), so that the page shows it at once rather than at its next refresh. The payload holds the fields
// of the connection's list row that changed: {"id", "status", "connected"}.
#include <string>

#include "base/app_handle.hpp"

namespace qm::commands {

inline constexpr const char* kConnectionStatusEvent = "connection-status";

void emit_connection_status(AppHandle& app, const std::string& connection_id, const std::string& status,
                            bool connected);

}  // namespace qm::commands
