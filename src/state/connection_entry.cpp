#include "state/connection_entry.hpp"

namespace qm::state {

std::string error_status(std::string_view failure) {
    std::string status = "error: ";
    status += failure;
    return status;
}

ConnectionEntry ConnectionEntry::from_record(ConnectionRecord record) {
    ConnectionEntry entry;
    entry.id = std::move(record.id);
    entry.name = std::move(record.name);
    entry.group = std::move(record.group);
    entry.url = std::move(record.url);
    entry.endpoint_url = std::move(record.endpoint_url);
    entry.security_policy = std::move(record.security_policy);
    entry.security_mode = std::move(record.security_mode);
    entry.username = std::move(record.username);
    entry.password = std::move(record.password);
    entry.pinned = record.pinned;
    return entry;
}

}  // namespace qm::state
