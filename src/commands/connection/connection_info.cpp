/*
 * Builds the connection view sent to the page from a record and its live status. It writes the
 * view as JSON: the address fields, has_password, status, connected, then the flag fields.
 */
#include "commands/connection/connection_info.hpp"

#include <utility>

#include "state/fields_json.hpp"

namespace qm::commands {

ConnectionInfo connection_info(const state::ConnectionRecord& record, std::string status, bool connected) {
    // has_password is computed before the copy's password is cleared, so the page learns only
    // whether a password is stored, never its text.
    ConnectionInfo info{record, !record.password.empty(), std::move(status), connected};
    info.stored.password.clear();
    return info;
}

ConnectionInfo connection_row(const state::ConnectionEntry& entry) {
    // The status and connected flag come from the live entry, not from the stored record.
    return connection_info(entry.stored(), entry.status, entry.connected);
}

Json to_json(const ConnectionInfo& info) {
    Json json = Json::object();
    state::write_fields(json, info.stored, state::ConnectionRecord::address_fields());
    json["has_password"] = info.has_password;
    json["status"] = info.status;
    json["connected"] = info.connected;
    state::write_fields(json, info.stored, state::ConnectionRecord::flag_fields());
    return json;
}

}  // namespace qm::commands
