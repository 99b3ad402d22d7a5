#pragma once
// The statements on table connections, one column per field of ConnectionRecord. Each runs on a database the
// caller has locked (AppState::with_db) and throws StorageError with the database's text.
#include <string_view>
#include <vector>

#include "base/sqlite.hpp"
#include "state/connection_entry.hpp"

namespace qm::storage {

// Every row, oldest first (ties by id); a value of the wrong SQLite type fails the whole read.
std::vector<state::ConnectionRecord> load_connection_records(Database& database);

// Inserts the row, or rewrites every column but id and created_at of the row with that id.
void save_connection(Database& database, const state::ConnectionRecord& record);

// Deletes the row; the foreign keys delete its monitors and saved nodes with it.
void delete_connection(Database& database, std::string_view connection_id);

}  // namespace qm::storage
