#include "storage/loaders.hpp"

namespace qm::storage {

std::vector<state::ConnectionRecord> load_connection_records(Database& database) {
    Statement statement = database.prepare(
        "SELECT id, name, \"group\", url, endpoint_url, security_policy, security_mode, username, password, pinned "
        "FROM connections ORDER BY created_at, id");
    std::vector<state::ConnectionRecord> records;
    while (statement.step()) {
        state::ConnectionRecord record;
        record.id = statement.column_text(0);
        record.name = statement.column_text(1);
        record.group = statement.column_text(2);
        record.url = statement.column_text(3);
        record.endpoint_url = statement.column_text(4);
        record.security_policy = statement.column_text(5);
        record.security_mode = statement.column_text(6);
        record.username = statement.column_text(7);
        record.password = statement.column_text(8);
        record.pinned = statement.column_int64(9) != 0;
        records.push_back(std::move(record));
    }
    return records;
}

std::vector<state::MonitorInfo> load_monitors(Database& database) {
    Statement statement = database.prepare("SELECT id, connection_id, name FROM monitors ORDER BY created_at, id");
    std::vector<state::MonitorInfo> monitors;
    while (statement.step()) {
        monitors.push_back({statement.column_text(0), statement.column_text(1), statement.column_text(2)});
    }
    return monitors;
}

std::vector<state::SavedNode> load_saved_nodes(Database& database) {
    Statement statement = database.prepare(
        "SELECT id, connection_id, monitor_id, node_id, browse_name, display_name, data_type, monitored "
        "FROM saved_nodes ORDER BY created_at, rowid");  // rowid: the order of adding within one second
    std::vector<state::SavedNode> nodes;
    while (statement.step()) {
        state::SavedNode node;
        node.id = statement.column_text(0);
        node.connection_id = statement.column_text(1);
        node.monitor_id = statement.column_text(2);
        node.node_id = statement.column_text(3);
        node.browse_name = statement.column_text(4);
        node.display_name = statement.column_text(5);
        node.data_type = statement.column_text(6);
        node.monitored = statement.column_int64(7) != 0;
        nodes.push_back(std::move(node));
    }
    return nodes;
}

}  // namespace qm::storage
