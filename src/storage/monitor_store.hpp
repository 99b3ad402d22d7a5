#pragma once
// The statements on tables monitors and saved_nodes. Each runs on a database the caller has locked
// (AppState::with_db) and throws StorageError.
#include <string_view>

#include "base/sqlite.hpp"
#include "state/saved_node.hpp"

namespace qm::storage {

// Inserts one monitors row. Any constraint violation (the name taken for the connection, a taken id, a
// connection without a row) fails with "a monitor named '{}' already exists for this connection"; other
// failures with the database's text.
void insert_monitor(Database& database, std::string_view id, std::string_view connection_id, std::string_view name);

// Deletes the saved-node rows of one monitor (files from before monitors existed have no cascade for this).
void delete_monitor_saved_nodes(Database& database, std::string_view monitor_id);
void delete_monitor(Database& database, std::string_view monitor_id);

// Inserts the saved node; on a taken id, replaces browse_name, display_name, data_type and monitored and keeps
// the rest. A second node with the same connection and node id fails (UNIQUE).
void upsert_saved_node(Database& database, const state::SavedNode& node);
void delete_saved_node(Database& database, std::string_view saved_node_id);

}  // namespace qm::storage
