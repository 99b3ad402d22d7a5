/*
 * Builds the event's payload object from the connection id, status text and connected flag, and
 * hands it to the application handle under kConnectionStatusEvent.
 */
#include "commands/connection/connection_status_event.hpp"

namespace qm::commands {

void emit_connection_status(AppHandle& app, const std::string& connection_id, const std::string& status,
                            bool connected) {
    Json payload = Json::object();
    payload["id"] = connection_id;
    payload["status"] = status;
    payload["connected"] = connected;
    app.emit(kConnectionStatusEvent, payload);
}

}  // namespace qm::commands
