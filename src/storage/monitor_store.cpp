/*
 * Runs single statements on monitors and saved_nodes, each prepared per call with positional
 * parameters. Only insert_monitor rewrites the error text. Deleting a monitor's saved nodes and
 * deleting the monitor are separate calls, so a caller that wants both makes both.
 */
#include "storage/monitor_store.hpp"

#include <string>

namespace qm::storage {

void insert_monitor(Database& database, std::string_view id, std::string_view connection_id, std::string_view name) {
    try {
        database
            .prepare("INSERT INTO monitors (id, connection_id, name, created_at) VALUES (?1, ?2, ?3, datetime('now'))")
            .bind_text(1, id)
            .bind_text(2, connection_id)
            .bind_text(3, name)
            .run();
    } catch (const StorageError& error) {
        // Failures other than constraint violations are rethrown unchanged, keeping the database's
        // text.
        if (!error.is_constraint_violation()) {
            throw;
        }
        // The original SQLite code is kept, so a caller can still tell this is a constraint
        // failure.
        throw StorageError("a monitor named '" + std::string(name) + "' already exists for this connection",
                           error.sqlite_code());
    }
}

void delete_monitor_saved_nodes(Database& database, std::string_view monitor_id) {
    database.prepare("DELETE FROM saved_nodes WHERE monitor_id = ?1").bind_text(1, monitor_id).run();
}

void delete_monitor(Database& database, std::string_view monitor_id) {
    database.prepare("DELETE FROM monitors WHERE id = ?1").bind_text(1, monitor_id).run();
}

// The parameters follow the column list, with ?8 as 0 or 1. The upsert never changes
// connection_id, monitor_id or node_id, so it cannot move an existing node to another monitor or
// connection.
void upsert_saved_node(Database& database, const state::SavedNode& node) {
    database
        .prepare(
            "INSERT INTO saved_nodes (id, connection_id, monitor_id, node_id, browse_name,\n"
            "display_name, data_type, monitored, created_at)\n"
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, datetime('now'))\n"
            "ON CONFLICT (id) DO UPDATE SET\n"
            "browse_name = excluded.browse_name,\n"
            "display_name = excluded.display_name,\n"
            "data_type = excluded.data_type,\n"
            "monitored = excluded.monitored")
        .bind_text(1, node.id)
        .bind_text(2, node.connection_id)
        .bind_text(3, node.monitor_id)
        .bind_text(4, node.node_id)
        .bind_text(5, node.browse_name)
        .bind_text(6, node.display_name)
        .bind_text(7, node.data_type)
        .bind_int64(8, node.monitored ? 1 : 0)
        .run();
}

// No foreign key in the schema points at saved_nodes, so this deletes only the one row.
void delete_saved_node(Database& database, std::string_view saved_node_id) {
    database.prepare("DELETE FROM saved_nodes WHERE id = ?1").bind_text(1, saved_node_id).run();
}

}  // namespace qm::storage
