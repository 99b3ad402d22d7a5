#pragma once
// The database layout: the five tables, the column migrations of older files, the back-fill that gives every
// saved node a monitor, and the two indexes.
#include "storage/sqlite.hpp"

namespace qm::storage {

// Runs the table creation, the migrations, the back-fill and the index creation, in that order, on a connection
// that is not yet shared. Each step is one transaction, so a failure or an interrupted run never leaves a step
// half done; the next run goes on from what is still missing. Throws StorageError with the database's text.
void bring_schema_up_to_date(Database& database);

}  // namespace qm::storage
