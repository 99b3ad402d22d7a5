/*
 * Each function runs one storage call inside AppState::with_db, which supplies the database; the
 * commands call these from state::run_blocking.
 */
#include "commands/connection/connection_store.hpp"

#include "state/app_state.hpp"
#include "storage/connection_store.hpp"

namespace qm::commands {

void save_connection(state::AppState& state, const state::ConnectionRecord& record) {
    state.with_db([&](storage::Database& database) { storage::save_connection(database, record); });
}

void delete_connection_row(state::AppState& state, const std::string& connection_id) {
    state.with_db([&](storage::Database& database) { storage::delete_connection(database, connection_id); });
}

}  // namespace qm::commands
