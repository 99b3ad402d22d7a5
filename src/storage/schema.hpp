#pragma once
// The database layout: the five tables, the column migrations of older files, the back-fill that gives every
// saved node a monitor, and the two indexes.
#include <optional>
#include <string>

#include "base/sqlite.hpp"

namespace qm::storage {

// Why the file's tables are not those of this program, of the current layout or of an older one that the
// migrations bring up to date: "unknown table '{}'", "table '{}' has the unknown column '{}'" or "table '{}'
// lacks the column '{}'". Nothing for a file of this program or one without tables. Only reads the file.
std::optional<std::string> foreign_layout(Database& database);

// Runs the table creation, the migrations, the back-fill and the index creation, in that order, on a connection
// that is not yet shared. Each step is one transaction, so a failure or an interrupted run never leaves a step
// half done; the next run goes on from what is still missing. Throws StorageError with the database's text.
// Only for a file that foreign_layout accepts.
void bring_schema_up_to_date(Database& database);

}  // namespace qm::storage
