/*
 * Creates and upgrades the database layout and judges whether an opened file belongs to this
 * program. bring_schema_up_to_date marks the file with kApplicationId, creates missing tables,
 * adds columns that older layouts lack, gives saved nodes without a monitor one named default, and
 * then creates the indexes. Each step checks before it changes anything, so a second run changes
 * nothing. foreign_file_reason reports a file marked by another program, or an unmarked one whose
 * tables match no layout of this program. The layout it expects is read from a scratch in-memory
 * database built from kCreateTables.
 */
#include "storage/schema.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "storage/uuid.hpp"

namespace qm::storage {

namespace {

// saved_nodes names monitors before monitors exists. SQLite checks foreign keys only when rows
// change, so the order of the CREATE statements does not matter.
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

// Kept apart from kCreateTables: on an old file saved_nodes may lack monitor_id until its
// migration runs, and indexing the column before that would fail.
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

struct TableMigration {
    const char* table;
    std::span<const ColumnMigration> columns;
};

constexpr TableMigration kColumnMigrations[] = {
    {"connections", kConnectionColumns},
    {"saved_nodes", kSavedNodeColumns},
};

bool contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

std::vector<std::string> column_names(Database& database, const std::string& table) {
    Statement statement = database.prepare("SELECT name FROM pragma_table_info(?1)");
    statement.bind_text(1, table);
    std::vector<std::string> names;
    while (statement.step()) {
        names.push_back(statement.column_text(0));
    }
    return names;
}

void add_missing_columns(Database& database, const TableMigration& table) {
    // Read once before any column is added; each missing column then gets its own ALTER, so a
    // second run adds nothing.
    const std::vector<std::string> present = column_names(database, table.table);
    for (const ColumnMigration& migration : table.columns) {
        if (!contains(present, migration.column)) {
            in_transaction(database, [&] { database.execute_batch(migration.statement); });
        }
    }
}

// Table name -> its column names.
using Layout = std::map<std::string, std::vector<std::string>>;

Layout read_layout(Database& database) {
    Statement statement = database.prepare(
        "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'");
    Layout layout;
    while (statement.step()) {
        layout.emplace(statement.column_text(0), std::vector<std::string>{});
    }
    for (auto& [table, columns] : layout) {
        columns = column_names(database, table);
    }
    return layout;
}

// The current layout, as kCreateTables makes it in a scratch database.
const Layout& current_layout() {
    static const Layout layout = [] {
        // The ":memory:" database lives only while the lambda runs; the static keeps just the
        // layout read from it.
        Database scratch = Database::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        scratch.execute_batch(kCreateTables);
        return read_layout(scratch);
    }();
    return layout;
}

// True when a migration adds the column to files of older layouts, so such a file may lack it.
bool added_by_migration(const std::string& table, const std::string& column) {
    for (const TableMigration& migration : kColumnMigrations) {
        if (table != migration.table) continue;
        for (const ColumnMigration& added : migration.columns) {
            if (column == added.column) return true;
        }
    }
    return false;
}

// An unset application_id reads as 0.
std::int64_t application_id(Database& database) {
    Statement statement = database.prepare("PRAGMA application_id");
    statement.step();
    return statement.column_int64(0);
}

// Why tables of an unmarked file are not those of this program's current or earlier layouts: the connections
// table, which every version made first, must be there with every column that no migration adds.
std::optional<std::string> foreign_tables_reason(const Layout& layout) {
    // A file with no tables, such as a new empty database, is accepted so that the first open can
    // create the layout.
    if (layout.empty()) return std::nullopt;
    const auto connections = layout.find("connections");
    if (connections == layout.end()) return "no table 'connections'";
    for (const std::string& column : current_layout().at("connections")) {
        // An old file whose connections table lacks username passes, since kConnectionColumns adds
        // it. One lacking url fails with "table 'connections' lacks the column 'url'".
        if (!contains(connections->second, column) && !added_by_migration("connections", column)) {
            return "table 'connections' lacks the column '" + column + "'";
        }
    }
    return std::nullopt;
}

// Connections that own saved nodes without a monitor. Nodes whose connection row is gone are left alone: no
// monitor can be made for them (the foreign key forbids it), and they still load.
std::vector<std::string> connections_needing_default_monitor(Database& database) {
    // DISTINCT lists each connection once, and the IN subquery leaves out nodes whose connection
    // row is gone.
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
    // Reusing an existing "default" avoids a UNIQUE (connection_id, name) failure on a second run
    // or when such a monitor already exists.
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
        // The monitor lookup or insert and the node update share one in_transaction call per
        // connection.
        in_transaction(database, [&] {
            const std::string monitor_id = default_monitor_for(database, connection_id);
            // Only nodes still without a monitor are moved; nodes that have one keep it.
            database.prepare("UPDATE saved_nodes SET monitor_id = ?2 WHERE connection_id = ?1 AND monitor_id = ''")
                .bind_text(1, connection_id)
                .bind_text(2, monitor_id)
                .run();
        });
    }
}

}  // namespace

std::optional<std::string> foreign_file_reason(Database& database) {
    const std::int64_t mark = application_id(database);
    // A file with this program's mark is accepted without looking at its tables.
    if (mark == kApplicationId) return std::nullopt;
    // Any other nonzero mark is refused even when the tables would match.
    if (mark != 0) return "is marked as the file of another program (application_id " + std::to_string(mark) + ")";
    if (auto reason = foreign_tables_reason(read_layout(database))) {
        return "holds tables of another program: " + *reason;
    }
    return std::nullopt;
}

void bring_schema_up_to_date(Database& database) {
    // Read before the first transaction, so an unmarked file gets its mark in the same transaction
    // that creates the tables.
    const bool marked = application_id(database) == kApplicationId;
    in_transaction(database, [&] {
        if (!marked) database.execute_batch("PRAGMA application_id = " + std::to_string(kApplicationId));
        database.execute_batch(kCreateTables);
    });
    // Runs after kCreateTables. A new file's tables already have every column, so nothing is
    // added; an old file keeps its tables and gains only the missing columns.
    for (const TableMigration& table : kColumnMigrations) {
        add_missing_columns(database, table);
    }
    // Needs saved_nodes.monitor_id, so it runs after the migrations that may add it.
    give_saved_nodes_a_monitor(database);
    // Last, once every saved_nodes table has monitor_id to index.
    in_transaction(database, [&] { database.execute_batch(kCreateIndexes); });
}

}  // namespace qm::storage
