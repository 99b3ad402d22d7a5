/*
 * Builds the SQL for table connections from ConnectionRecord's field list and runs it through
 * Database::prepare. Reads go through read_rows and writes through bind_fields, so the SELECT's
 * column order, the parameters ?1, ?2 … and the bound values all follow that one list.
 */
#include "storage/connection_store.hpp"

#include <string>

#include "storage/row_fields.hpp"

namespace qm::storage {
namespace {

using state::ConnectionRecord;

const std::string& select_connections() {
    // Built on the first call and kept in a function-local static; later calls return the same
    // string.
    static const std::string sql =
        "SELECT " + column_list(field_names(ConnectionRecord::fields())) + " FROM connections ORDER BY created_at, id";
    return sql;
}

const std::string& save_connection_sql() {
    static const std::string sql = [] {
        const std::vector<std::string_view> names = field_names(ConnectionRecord::fields());
        // For fields id and name this gives INSERT INTO connections ("id", "name", created_at)
        // VALUES (?1, ?2, datetime('now')) ON CONFLICT (id) DO UPDATE SET "name" =
        // excluded."name", so an update keeps the created_at of the first insert.
        return "INSERT INTO connections (" + column_list(names) + ", created_at) VALUES (" + parameter_list(names) +
               ", datetime('now')) ON CONFLICT (id) DO UPDATE SET " + excluded_assignments(names, "id");
    }();
    return sql;
}

}  // namespace

std::vector<ConnectionRecord> load_connection_records(Database& database) {
    Statement statement = database.prepare(select_connections());
    return read_rows<ConnectionRecord>(statement);
}

void save_connection(Database& database, const ConnectionRecord& record) {
    Statement statement = database.prepare(save_connection_sql());
    bind_fields(statement, record, ConnectionRecord::fields()).run();
}

void delete_connection(Database& database, std::string_view connection_id) {
    database.prepare("DELETE FROM connections WHERE id = ?1").bind_text(1, connection_id).run();
}

}  // namespace qm::storage
