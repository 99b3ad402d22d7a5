#pragma once
// The start-up reads of the stored monitors and saved nodes (the connections' is in connection_store.hpp). Each
// reads every row before it returns; throws StorageError with the database's text (a query that cannot be
// prepared, a missing column, a value of the wrong SQLite type).
#include <vector>

#include "base/sqlite.hpp"
#include "state/monitor_info.hpp"
#include "state/saved_node.hpp"

namespace qm::storage {

std::vector<state::MonitorInfo> load_monitors(Database& database);
std::vector<state::SavedNode> load_saved_nodes(Database& database);

}  // namespace qm::storage
