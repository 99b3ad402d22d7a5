/*
 * Runs the group statements. Rename and delete pair a change to table groups with a rewrite of the
 * group text in connections inside in_transaction; the rest are single statements. Membership is
 * matched by text alone.
 */
#include "storage/group_store.hpp"

namespace qm::storage {
namespace {

// ?1 is the old text and ?2 the new one; only exact matches move.
void move_connections_to_group(Database& database, std::string_view old_group, std::string_view new_group) {
    database.prepare("UPDATE connections SET \"group\" = ?2 WHERE \"group\" = ?1")
        .bind_text(1, old_group)
        .bind_text(2, new_group)
        .run();
}

}  // namespace

std::vector<std::string> list_group_names(Database& database) {
    Statement statement = database.prepare("SELECT name FROM groups ORDER BY name");
    std::vector<std::string> names;
    // step() turns false after the last row, so an empty table gives an empty vector.
    while (statement.step()) {
        names.push_back(statement.column_text(0));
    }
    return names;
}

void insert_group(Database& database, std::string_view name) {
    database.prepare("INSERT OR IGNORE INTO groups (name) VALUES (?1)").bind_text(1, name).run();
}

void rename_group(Database& database, std::string_view old_name, std::string_view new_name) {
    in_transaction(database, [&] {
        // If new_name is already a row of groups, the primary key makes this UPDATE throw before
        // any connection is moved.
        database.prepare("UPDATE groups SET name = ?2 WHERE name = ?1")
            .bind_text(1, old_name)
            .bind_text(2, new_name)
            .run();
        move_connections_to_group(database, old_name, new_name);
    });
}

void delete_group(Database& database, std::string_view name) {
    in_transaction(database, [&] {
        database.prepare("DELETE FROM groups WHERE name = ?1").bind_text(1, name).run();
        // "" is the column's default and stands for a connection in no group.
        move_connections_to_group(database, name, "");
    });
}

// The group need not exist in groups; an unknown connection id updates nothing.
void update_connection_group(Database& database, std::string_view connection_id, std::string_view group) {
    database.prepare("UPDATE connections SET \"group\" = ?2 WHERE id = ?1")
        .bind_text(1, connection_id)
        .bind_text(2, group)
        .run();
}

void update_connection_pinned(Database& database, std::string_view connection_id, bool pinned) {
    // Stored as 0 or 1, the same encoding row_fields uses for bool fields.
    database.prepare("UPDATE connections SET pinned = ?2 WHERE id = ?1")
        .bind_text(1, connection_id)
        .bind_int64(2, pinned ? 1 : 0)
        .run();
}

}  // namespace qm::storage
