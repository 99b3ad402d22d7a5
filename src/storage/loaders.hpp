#pragma once
// The start-up reads of the stored rows. Each reads every row before it returns; throws StorageError with the
// database's text (a query that cannot be prepared, a missing column, a value of the wrong SQLite type).
#include <vector>

#include "state/connection_entry.hpp"
#include "state/monitor_info.hpp"
#include "state/saved_node.hpp"
#include "storage/sqlite.hpp"

namespace qm::storage {

std::vector<state::ConnectionRecord> load_connection_records(Database& database);
std::vector<state::MonitorInfo> load_monitors(Database& database);
std::vector<state::SavedNode> load_saved_nodes(Database& database);

}  // namespace qm::storage
