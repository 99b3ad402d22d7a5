#pragma once
// The one statement of live monitoring: a saved node's monitored flag. Runs on a database the caller has locked
// (AppState::with_db) and throws StorageError.
#include <string_view>

#include "base/sqlite.hpp"

namespace qm::storage {

// An id without a row changes nothing and is no error.
void set_saved_node_monitored(Database& database, std::string_view saved_node_id, bool monitored);

}  // namespace qm::storage
