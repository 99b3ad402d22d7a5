#include "storage/schema.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "storage/uuid.hpp"

namespace qm::storage {

namespace {

constexpr const char* kCreateTables = R"sql(
CREATE TABLE IF NOT EXISTS connections (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    "group" TEXT NOT NULL DEFAULT '',
    url TEXT NOT NULL,
    endpoint_url TEXT NOT NULL DEFAULT '',
    security_policy TEXT NOT NULL DEFAULT '',
    security_mode TEXT NOT NULL DEFAULT '',
    username TEXT NOT NULL DEFAULT '',
    password TEXT NOT NULL DEFAULT '',
    pinned INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS groups (
    name TEXT PRIMARY KEY
);
CREATE TABLE IF NOT EXISTS saved_nodes (
    id TEXT PRIMARY KEY,
    connection_id TEXT NOT NULL,
    monitor_id TEXT NOT NULL DEFAULT '',
    node_id TEXT NOT NULL,
    browse_name TEXT NOT NULL DEFAULT '',
    display_name TEXT NOT NULL DEFAULT '',
    data_type TEXT NOT NULL DEFAULT '',
    monitored INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL,
    UNIQUE (connection_id, node_id),
    FOREIGN KEY (connection_id) REFERENCES connections (id) ON DELETE CASCADE,
    FOREIGN KEY (monitor_id) REFERENCES monitors (id) ON DELETE CASCADE
);
CREATE TABLE IF NOT EXISTS monitors (
    id TEXT PRIMARY KEY,
    connection_id TEXT NOT NULL,
    name TEXT NOT NULL,
    created_at TEXT NOT NULL,
    UNIQUE (connection_id, name),
    FOREIGN KEY (connection_id) REFERENCES connections (id) ON DELETE CASCADE
);
CREATE TABLE IF NOT EXISTS settings (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL
);
)sql";

constexpr const char* kCreateIndexes =
    "CREATE INDEX IF NOT EXISTS idx_saved_nodes_monitor ON saved_nodes (monitor_id);"
    "CREATE INDEX IF NOT EXISTS idx_monitors_connection ON monitors (connection_id);";

struct ColumnMigration {
    const char* column;
    const char* statement;
};

// Each column is tested and added on its own: a file that has username but lacks password (left by an older
// build that added the two in separate statements) is repaired too.
constexpr ColumnMigration kConnectionColumns[] = {
    {"username", "ALTER TABLE connections ADD COLUMN username TEXT NOT NULL DEFAULT '';"},
    {"password", "ALTER TABLE connections ADD COLUMN password TEXT NOT NULL DEFAULT '';"},
    {"group", "ALTER TABLE connections ADD COLUMN \"group\" TEXT NOT NULL DEFAULT '';"},
    {"pinned", "ALTER TABLE connections ADD COLUMN pinned INTEGER NOT NULL DEFAULT 0;"},
    {"security_mode", "ALTER TABLE connections ADD COLUMN security_mode TEXT NOT NULL DEFAULT '';"},
};

constexpr ColumnMigration kSavedNodeColumns[] = {
    {"monitor_id", "ALTER TABLE saved_nodes ADD COLUMN monitor_id TEXT NOT NULL DEFAULT ''"},
};

std::vector<std::string> column_names(Database& database, const char* table) {
    Statement statement = database.prepare(std::string("PRAGMA table_info(") + table + ")");
    std::vector<std::string> names;
    while (statement.step()) {
        names.push_back(statement.column_text(1));
    }
    return names;
}

template <std::size_t N>
void add_missing_columns(Database& database, const char* table, const ColumnMigration (&migrations)[N]) {
    const std::vector<std::string> present = column_names(database, table);
    for (const ColumnMigration& migration : migrations) {
        if (std::find(present.begin(), present.end(), migration.column) == present.end()) {
            in_transaction(database, [&] { database.execute_batch(migration.statement); });
        }
    }
}

// Connections that own saved nodes without a monitor. Nodes whose connection row is gone are left alone: no
// monitor can be made for them (the foreign key forbids it), and they still load.
std::vector<std::string> connections_needing_default_monitor(Database& database) {
    Statement statement = database.prepare(
        "SELECT DISTINCT connection_id FROM saved_nodes WHERE monitor_id = '' "
        "AND connection_id IN (SELECT id FROM connections)");
    std::vector<std::string> ids;
    while (statement.step()) {
        ids.push_back(statement.column_text(0));
    }
    return ids;
}

// The connection's monitor named "default" when it has one; otherwise a new one is inserted.
std::string default_monitor_for(Database& database, const std::string& connection_id) {
    Statement existing = database.prepare("SELECT id FROM monitors WHERE connection_id = ?1 AND name = 'default'");
    existing.bind_text(1, connection_id);
    if (existing.step()) {
        return existing.column_text(0);
    }
    std::string monitor_id = new_uuid_v4();
    database
        .prepare(
            "INSERT INTO monitors (id, connection_id, name, created_at) VALUES (?1, ?2, 'default', datetime('now'))")
        .bind_text(1, monitor_id)
        .bind_text(2, connection_id)
        .run();
    return monitor_id;
}

void give_saved_nodes_a_monitor(Database& database) {
    for (const std::string& connection_id : connections_needing_default_monitor(database)) {
        in_transaction(database, [&] {
            const std::string monitor_id = default_monitor_for(database, connection_id);
            database.prepare("UPDATE saved_nodes SET monitor_id = ?2 WHERE connection_id = ?1 AND monitor_id = ''")
                .bind_text(1, connection_id)
                .bind_text(2, monitor_id)
                .run();
        });
    }
}

}  // namespace

void bring_schema_up_to_date(Database& database) {
    in_transaction(database, [&] { database.execute_batch(kCreateTables); });
    add_missing_columns(database, "connections", kConnectionColumns);
    add_missing_columns(database, "saved_nodes", kSavedNodeColumns);
    give_saved_nodes_a_monitor(database);
    in_transaction(database, [&] { database.execute_batch(kCreateIndexes); });
}

}  // namespace qm::storage
