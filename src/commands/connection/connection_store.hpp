#pragma once
// The statements on table connections as the commands run them: each takes the database lock for its one statement
// and throws storage::StorageError with the database's text.
#include <string>

#include "state/connection_entry.hpp"

namespace qm::state {
class AppState;
}

namespace qm::commands {

// Inserts the row, or rewrites every column but id and created_at of the row with that id.
void save_connection(state::AppState& state, const state::ConnectionRecord& record);

// Deletes the row; the foreign keys delete its monitors and saved nodes with it.
void delete_connection_row(state::AppState& state, const std::string& connection_id);

}  // namespace qm::commands
