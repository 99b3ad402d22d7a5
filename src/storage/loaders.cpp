/*
 * Builds each SELECT from the record's field list, so its column order matches what read_rows
 * reads; the text is rebuilt on each call.
 */
#include "storage/loaders.hpp"

#include <string>

#include "storage/row_fields.hpp"

namespace qm::storage {

// datetime('now') has one-second resolution, so rows added in the same second need id as a
// tiebreak for a stable order.
std::vector<state::MonitorInfo> load_monitors(Database& database) {
    Statement statement = database.prepare("SELECT " + column_list(field_names(state::MonitorInfo::fields())) +
                                           " FROM monitors ORDER BY created_at, id");
    return read_rows<state::MonitorInfo>(statement);
}

std::vector<state::SavedNode> load_saved_nodes(Database& database) {
    // rowid: the order of adding within one second.
    Statement statement = database.prepare("SELECT " + column_list(field_names(state::SavedNode::fields())) +
                                           " FROM saved_nodes ORDER BY created_at, rowid");
    return read_rows<state::SavedNode>(statement);
}

}  // namespace qm::storage
