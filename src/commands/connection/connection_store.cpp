#include "commands/connection/connection_store.hpp"

#include "state/app_state.hpp"

namespace qm::commands {
namespace {

constexpr const char* kSaveConnection =
    "INSERT INTO connections (id, name, \"group\", url, endpoint_url, security_policy, security_mode, username, "
    "password, pinned, created_at)\n"
    "             VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, datetime('now'))\n"
    "             ON CONFLICT (id) DO UPDATE SET\n"
    "                name = excluded.name,\n"
    "                \"group\" = excluded.\"group\",\n"
    "                url = excluded.url,\n"
    "                endpoint_url = excluded.endpoint_url,\n"
    "                security_policy = excluded.security_policy,\n"
    "                security_mode = excluded.security_mode,\n"
    "                username = excluded.username,\n"
    "                password = excluded.password,\n"
    "                pinned = excluded.pinned";

}  // namespace

state::ConnectionRecord stored_record(const state::ConnectionEntry& entry) {
    return state::ConnectionRecord{entry.id,
                                   entry.name,
                                   entry.group,
                                   entry.url,
                                   entry.endpoint_url,
                                   entry.security_policy,
                                   entry.security_mode,
                                   entry.username,
                                   entry.password,
                                   entry.pinned};
}

void save_connection(state::AppState& state, const state::ConnectionRecord& record) {
    state.with_db([&](storage::Database& database) {
        database.prepare(kSaveConnection)
            .bind_text(1, record.id)
            .bind_text(2, record.name)
            .bind_text(3, record.group)
            .bind_text(4, record.url)
            .bind_text(5, record.endpoint_url)
            .bind_text(6, record.security_policy)
            .bind_text(7, record.security_mode)
            .bind_text(8, record.username)
            .bind_text(9, record.password)
            .bind_int64(10, record.pinned ? 1 : 0)
            .run();
    });
}

void delete_connection_row(state::AppState& state, const std::string& connection_id) {
    state.with_db([&](storage::Database& database) {
        database.prepare("DELETE FROM connections WHERE id = ?1").bind_text(1, connection_id).run();
    });
}

}  // namespace qm::commands
