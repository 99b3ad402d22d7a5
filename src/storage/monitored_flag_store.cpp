/*
 * Stores the flag as 0 or 1 with an UPDATE by id, prepared anew on each call.
 */
#include "storage/monitored_flag_store.hpp"

namespace qm::storage {

void set_saved_node_monitored(Database& database, std::string_view saved_node_id, bool monitored) {
    database.prepare("UPDATE saved_nodes SET monitored = ?2 WHERE id = ?1")
        .bind_text(1, saved_node_id)
        .bind_int64(2, monitored ? 1 : 0)
        .run();
}

}  // namespace qm::storage
