#pragma once
// The statements on table groups and on the group and pinned columns of table connections. Each runs on a
// database the caller has locked (AppState::with_db) and throws StorageError with the database's text.
#include <string>
#include <string_view>
#include <vector>

#include "base/sqlite.hpp"

namespace qm::storage {

// Every group name in the byte order of SQLite's default collation (upper case before lower case).
std::vector<std::string> list_group_names(Database& database);

// Adds the group; a name that exists already changes nothing.
void insert_group(Database& database, std::string_view name);

// Renames the group row and moves every connection of the old group text to the new name, in one transaction:
// both statements take effect or neither does. A connection's group need not be a row of groups.
void rename_group(Database& database, std::string_view old_name, std::string_view new_name);

// Deletes the group row and takes every connection of that group text out of its group, in one transaction.
void delete_group(Database& database, std::string_view name);

void update_connection_group(Database& database, std::string_view connection_id, std::string_view group);
void update_connection_pinned(Database& database, std::string_view connection_id, bool pinned);

}  // namespace qm::storage
