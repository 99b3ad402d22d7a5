/*
 * Formats failure statuses and turns stored connection records into live entries.
 */
#include "state/connection_entry.hpp"

#include <utility>

namespace qm::state {

std::string error_status(std::string_view failure) {
    std::string status = "error: ";
    status += failure;
    return status;
}

ConnectionEntry ConnectionEntry::from_record(ConnectionRecord record) {
    ConnectionEntry entry;
    // Only the base part is assigned, so the live fields keep their defaults.
    static_cast<ConnectionRecord&>(entry) = std::move(record);
    return entry;
}

}  // namespace qm::state
