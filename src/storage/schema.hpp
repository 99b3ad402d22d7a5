#pragma once
// The database layout: which files are this program's, the five tables, the column migrations of older files, the
// back-fill that gives every saved node a monitor, and the two indexes.
#include <cstdint>
#include <optional>
#include <string>

#include "base/sqlite.hpp"

namespace qm::storage {

// SQLite's application_id that marks this program's database files: "QMdb" in ASCII.
inline constexpr std::int32_t kApplicationId = 0x514D6462;

// Why the file is not this program's, as the end of a sentence about the file: "is marked as the file of another
// program (application_id {})", or "holds tables of another program: no table 'connections'" or "... table
// 'connections' lacks the column '{}'". Nothing for a file of this program: one marked with kApplicationId, one
// without tables, or an unmarked one whose connections table has the columns of a layout the migrations bring up
// to date (a file of an earlier version). Tables and columns the program does not know are no reason: they are
// kept and ignored. Only reads the file.
std::optional<std::string> foreign_file_reason(Database& database);

// Marks the file with kApplicationId when it is not marked yet, then runs the table creation, the migrations, the
// back-fill and the index creation, in that order, on a connection that is not yet shared. Each step is one
// transaction (the mark goes with the first), so a failure or an interrupted run never leaves a step half done;
// the next run goes on from what is still missing. Throws StorageError with the database's text. Only for a file
// that foreign_file_reason accepts.
void bring_schema_up_to_date(Database& database);

}  // namespace qm::storage
