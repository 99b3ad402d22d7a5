// Files of every older layout are built from their SQL, then opened by the setup step: each must come out with
// the current columns, a monitor for every saved node whose connection exists, both indexes, its rows loaded,
// and a second start must change nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/storage_error.hpp"
#include "storage/setup.hpp"
#include "test_support.hpp"

namespace qm::storage {
namespace {

using ::testing::Contains;
using testing::TempDir;
using ::testing::UnorderedElementsAre;
using ::testing::UnorderedElementsAreArray;

// These are all the columns the connections table must have after setup. column_names gives names
// unquoted, so group appears bare.
const std::vector<std::string> kConnectionColumns = {
    "id",       "name",     "group",  "url",       "endpoint_url", "security_policy", "security_mode",
    "username", "password", "pinned", "created_at"};

// The connections table of an older layout: the current columns without the given ones.
std::string connections_without(std::vector<std::string> missing) {
    // One declaration per current column, in table order, keyed by the column name a caller may
    // leave out.
    const std::vector<std::pair<std::string, std::string>> declarations = {
        {"id", "id TEXT PRIMARY KEY"},
        {"name", "name TEXT NOT NULL"},
        {"group", "\"group\" TEXT NOT NULL DEFAULT ''"},
        {"url", "url TEXT NOT NULL"},
        {"endpoint_url", "endpoint_url TEXT NOT NULL DEFAULT ''"},
        {"security_policy", "security_policy TEXT NOT NULL DEFAULT ''"},
        {"security_mode", "security_mode TEXT NOT NULL DEFAULT ''"},
        {"username", "username TEXT NOT NULL DEFAULT ''"},
        {"password", "password TEXT NOT NULL DEFAULT ''"},
        {"pinned", "pinned INTEGER NOT NULL DEFAULT 0"},
        {"created_at", "created_at TEXT NOT NULL"},
    };
    std::string sql = "CREATE TABLE connections (";
    bool first = true;
    // Missing columns are skipped, and the first flag keeps a comma off the front. For example,
    // connections_without({"group", "pinned"}) yields id, name, url, endpoint_url and the rest,
    // without those two.
    for (const auto& [column, declaration] : declarations) {
        if (std::find(missing.begin(), missing.end(), column) != missing.end()) {
            continue;
        }
        sql += (first ? "" : ", ") + declaration;
        first = false;
    }
    // The statement ends in a semicolon and newline so more SQL can be appended to it.
    return sql + ");\n";
}

// saved_nodes as it was before monitors existed: no monitor_id and no foreign key on it.
const std::string kSavedNodesBeforeMonitors =
    "CREATE TABLE saved_nodes (id TEXT PRIMARY KEY, connection_id TEXT NOT NULL, node_id TEXT NOT NULL, "
    "browse_name TEXT NOT NULL DEFAULT '', display_name TEXT NOT NULL DEFAULT '', data_type TEXT NOT NULL DEFAULT '', "
    "monitored INTEGER NOT NULL DEFAULT 0, created_at TEXT NOT NULL, UNIQUE (connection_id, node_id), "
    "FOREIGN KEY (connection_id) REFERENCES connections (id) ON DELETE CASCADE);\n";

// The UNIQUE constraint allows each monitor name once per connection, and the cascading foreign
// key removes a connection's monitors along with it.
const std::string kMonitors =
    "CREATE TABLE monitors (id TEXT PRIMARY KEY, connection_id TEXT NOT NULL, name TEXT NOT NULL, "
    "created_at TEXT NOT NULL, UNIQUE (connection_id, name), "
    "FOREIGN KEY (connection_id) REFERENCES connections (id) ON DELETE CASCADE);\n";

// Builds an insert into the old saved_nodes, which has no monitor_id; the browse name is "2:" plus
// the node id and the display name is the node id. For example, old_node("n1", "c1",
// "ns=2;s=Speed", 1) gives browse name "2:ns=2;s=Speed" and monitored 1. Values are spliced into
// the SQL as they are, so they must hold no single quote.
std::string old_node(const std::string& id, const std::string& connection, const std::string& node, int monitored) {
    return "INSERT INTO saved_nodes (id, connection_id, node_id, browse_name, display_name, data_type, monitored, "
           "created_at) VALUES ('" +
           id + "', '" + connection + "', '" + node + "', '2:" + node + "', '" + node + "', 'Double', " +
           std::to_string(monitored) + ", '2024-02-01 08:00:00');\n";
}

// What one saved node must look like after setup.
struct ExpectedNode {
    std::string id;
    std::string connection_id;
    std::string monitor_name;  // empty: the node keeps no monitor
};

// One older file to start from and what setup must make of it: the connections it loads, its saved
// nodes, and the number of monitors it ends with.
struct OldLayout {
    std::string name;
    std::string sql;  // empty: no file before the first start
    std::vector<state::ConnectionRecord> connections;
    std::vector<ExpectedNode> nodes;
    // Counts both the monitors already in the file and those created during setup.
    std::size_t monitor_count;
};

// Builds a record positionally in ConnectionRecord's field order, the same order the test uses
// when it copies a loaded entry.
state::ConnectionRecord record(std::string id, std::string name, std::string group, std::string url,
                               std::string endpoint_url, std::string policy, std::string mode, std::string user,
                               std::string password, bool pinned) {
    return {std::move(id),     std::move(name), std::move(group), std::move(url),      std::move(endpoint_url),
            std::move(policy), std::move(mode), std::move(user),  std::move(password), pinned};
}

// Each case holds the file's SQL and the result it must give. Columns missing from the old table
// come back as their defaults, an empty text or false.
std::vector<OldLayout> old_layouts() {
    return {
        {"NoFileYet", "", {}, {}, 0},
        {"FirstLayoutWithoutUserGroupPinOrMode",
         connections_without({"username", "password", "group", "pinned", "security_mode"}) +
             "INSERT INTO connections (id, name, url, endpoint_url, security_policy, created_at) VALUES "
             "('c1', 'Plant A', 'opc.tcp://a:4840', 'opc.tcp://a:4840/ua', 'None', '2024-01-01 10:00:00'), "
             "('c2', 'Plant B', 'opc.tcp://b:4840', '', 'Basic256Sha256', '2024-01-02 10:00:00');",
         {record("c1", "Plant A", "", "opc.tcp://a:4840", "opc.tcp://a:4840/ua", "None", "", "", "", false),
          record("c2", "Plant B", "", "opc.tcp://b:4840", "", "Basic256Sha256", "", "", "", false)},
         {},
         0},
        {"UsersAndSavedNodesBeforeMonitors",
         connections_without({"group", "pinned", "security_mode"}) + kSavedNodesBeforeMonitors +
             "INSERT INTO connections (id, name, url, endpoint_url, security_policy, username, password, created_at) "
             "VALUES ('c1', 'Press', 'opc.tcp://p:4840', 'opc.tcp://p:4840', 'None', 'op', 'secret', "
             "'2024-01-01 10:00:00'), ('c2', 'Oven', 'opc.tcp://o:4840', '', 'None', '', '', '2024-01-01 11:00:00'), "
             "('c3', 'Idle', 'opc.tcp://i:4840', '', 'None', '', '', '2024-01-01 12:00:00');\n" +
             old_node("n1", "c1", "ns=2;s=Speed", 1) + old_node("n2", "c1", "ns=2;s=Torque", 0) +
             old_node("n3", "c2", "i=2258", 0),
         {record("c1", "Press", "", "opc.tcp://p:4840", "opc.tcp://p:4840", "None", "", "op", "secret", false),
          record("c2", "Oven", "", "opc.tcp://o:4840", "", "None", "", "", "", false),
          record("c3", "Idle", "", "opc.tcp://i:4840", "", "None", "", "", "", false)},
         {{"n1", "c1", "default"}, {"n2", "c1", "default"}, {"n3", "c2", "default"}},
         2},
        {"WithoutGroup",
         connections_without({"group"}) +
             "INSERT INTO connections (id, name, url, endpoint_url, security_policy, security_mode, username, "
             "password, pinned, created_at) VALUES ('c1', 'Mixer', 'opc.tcp://m:4840', 'opc.tcp://m:4841', "
             "'Basic256Sha256', 'SignAndEncrypt', 'op', 'pw', 1, '2024-03-01 09:00:00');",
         {record("c1", "Mixer", "", "opc.tcp://m:4840", "opc.tcp://m:4841", "Basic256Sha256", "SignAndEncrypt", "op",
                 "pw", true)},
         {},
         0},
        {"WithoutPinned",
         connections_without({"pinned"}) +
             "INSERT INTO connections (id, name, \"group\", url, endpoint_url, security_policy, security_mode, "
             "created_at) VALUES ('c1', 'Mixer', 'Line 1', 'opc.tcp://m:4840', '', 'None', 'None', "
             "'2024-03-01 09:00:00');",
         {record("c1", "Mixer", "Line 1", "opc.tcp://m:4840", "", "None", "None", "", "", false)},
         {},
         0},
        {"WithoutSecurityMode",
         connections_without({"security_mode"}) +
             "INSERT INTO connections (id, name, \"group\", url, endpoint_url, security_policy, pinned, created_at) "
             "VALUES ('c1', 'Mixer', 'Line 2', 'opc.tcp://m:4840', '', 'Aes128_Sha256_RsaOaep', 7, "
             "'2024-03-01 09:00:00');",
         {record("c1", "Mixer", "Line 2", "opc.tcp://m:4840", "", "Aes128_Sha256_RsaOaep", "", "", "", true)},
         {},
         0},
        {"UsernameWithoutPassword",
         connections_without({"password", "group", "pinned", "security_mode"}) +
             "INSERT INTO connections (id, name, url, endpoint_url, security_policy, username, created_at) VALUES "
             "('c1', 'Half migrated', 'opc.tcp://h:4840', '', 'None', 'op', '2024-03-01 09:00:00');",
         {record("c1", "Half migrated", "", "opc.tcp://h:4840", "", "None", "", "op", "", false)},
         {},
         0},
        {"DefaultMonitorAlreadyPresent",
         connections_without({}) + kMonitors + kSavedNodesBeforeMonitors +
             "INSERT INTO connections (id, name, url, created_at) VALUES ('c1', 'Press', 'opc.tcp://p:4840', "
             "'2024-01-01 10:00:00');\n"
             "INSERT INTO monitors VALUES ('m-default', 'c1', 'default', '2024-01-05 10:00:00'), "
             "('m-line', 'c1', 'Line 1', '2024-01-05 10:00:01');\n" +
             old_node("n1", "c1", "ns=2;s=Speed", 0),
         {record("c1", "Press", "", "opc.tcp://p:4840", "", "", "", "", "", false)},
         {{"n1", "c1", "default"}},
         2},
        {"SavedNodeOfRemovedConnection",
         connections_without({}) + kSavedNodesBeforeMonitors +
             "INSERT INTO connections (id, name, url, created_at) VALUES ('c1', 'Press', 'opc.tcp://p:4840', "
             "'2024-01-01 10:00:00');\n" +
             old_node("n1", "c1", "ns=2;s=Speed", 0) + old_node("n2", "gone", "ns=2;s=Lost", 1),
         {record("c1", "Press", "", "opc.tcp://p:4840", "", "", "", "", "", false)},
         {{"n1", "c1", "default"}, {"n2", "gone", ""}},
         1},
    };
}

// Names the case in googletest's output instead of dumping the struct.
void PrintTo(const OldLayout& layout, std::ostream* out) { *out << layout.name; }

class OldLayoutTest : public ::testing::TestWithParam<OldLayout> {};

TEST_P(OldLayoutTest, MigratesBackFillsIndexesAndLoads) {
    const OldLayout& layout = GetParam();
    TempDir temp;
    const auto dir = temp.path() / "data";
    // The file lives in a subfolder the test makes, so setup runs in a folder that already exists.
    const auto file = dir / "quillmarden.db";
    std::filesystem::create_directories(dir);
    // Only NoFileYet leaves the file to be created by setup.
    if (!layout.sql.empty()) {
        testing::exec_sql(file, layout.sql);
    }

    auto state = setup_app_state(dir);

    // The old table must have gained exactly the missing columns, no more and no fewer.
    EXPECT_THAT(testing::column_names(file, "connections"), UnorderedElementsAreArray(kConnectionColumns));
    EXPECT_THAT(testing::column_names(file, "saved_nodes"), Contains("monitor_id"));
    std::vector<std::string> objects;
    // Lists every table and index except SQLite's internal ones, whose names start with sqlite_,
    // such as the automatic indexes behind PRIMARY KEY and UNIQUE.
    for (const auto& row : testing::query(file,
                                          "SELECT name FROM sqlite_master WHERE type IN ('table', 'index') "
                                          "AND name NOT LIKE 'sqlite_%'")) {
        objects.push_back(row[0]);
    }
    // All five tables must exist afterwards, including ones the old file lacked, along with both
    // indexes.
    EXPECT_THAT(objects, UnorderedElementsAre("connections", "groups", "saved_nodes", "monitors", "settings",
                                              "idx_saved_nodes_monitor", "idx_monitors_connection"));

    EXPECT_EQ(state->connections().size(), layout.connections.size());
    for (const auto& expected : layout.connections) {
        const auto entry = state->connections().get(expected.id);
        ASSERT_TRUE(entry) << expected.id;
        // Copies the stored fields out of the loaded entry so they compare with a
        // ConnectionRecord; the entry also carries runtime state, checked below.
        const state::ConnectionRecord loaded{entry->id,
                                             entry->name,
                                             entry->group,
                                             entry->url,
                                             entry->endpoint_url,
                                             entry->security_policy,
                                             entry->security_mode,
                                             entry->username,
                                             entry->password,
                                             entry->pinned};
        EXPECT_EQ(loaded, expected) << expected.id;
        // A loaded connection starts disconnected whatever the file held.
        EXPECT_EQ(entry->status, "disconnected");
        EXPECT_FALSE(entry->connected);
    }

    // These counts come from the in-memory state loaded at start, not from the file.
    EXPECT_EQ(state->monitors().size(), layout.monitor_count);
    EXPECT_EQ(state->saved_nodes().size(), layout.nodes.size());
    for (const auto& expected : layout.nodes) {
        const auto node = state->saved_nodes().get(expected.id);
        ASSERT_TRUE(node) << expected.id;
        EXPECT_EQ(node->connection_id, expected.connection_id);
        // A node with no expected monitor must keep an empty monitor_id.
        if (expected.monitor_name.empty()) {
            EXPECT_EQ(node->monitor_id, "") << expected.id;
            continue;
        }
        // The node's monitor_id must name a loaded monitor of the same connection, with the
        // expected name.
        const auto monitor = state->monitors().get(node->monitor_id);
        ASSERT_TRUE(monitor) << expected.id << " names monitor '" << node->monitor_id << "'";
        EXPECT_EQ(monitor->name, expected.monitor_name);
        EXPECT_EQ(monitor->connection_id, expected.connection_id);
    }

    // A second start finds nothing left to do.
    const std::string after_first_start = testing::dump(file);
    // Drop the first state before the second start reopens the same folder.
    state.reset();
    state = setup_app_state(dir);
    // An identical dump shows the second start changed nothing in schema or rows.
    EXPECT_EQ(testing::dump(file), after_first_start);
}

// Each generated test is named after its layout's name.
INSTANTIATE_TEST_SUITE_P(Layouts, OldLayoutTest, ::testing::ValuesIn(old_layouts()),
                         [](const auto& info) { return info.param.name; });

// A back-fill step that fails half way (its UPDATE is refused) leaves no monitor behind for that connection;
// once the cause is gone the next start finishes the work.
TEST(MigrationTest, FailedBackFillStepLeavesNothingHalfDone) {
    TempDir temp;
    const auto file = temp.path() / "quillmarden.db";
    // c1 has one old node and c2 two, all without a monitor.
    testing::exec_sql(file, connections_without({}) + kSavedNodesBeforeMonitors +
                                "INSERT INTO connections (id, name, url, created_at) VALUES ('c1', 'P', 'u', 'x'), "
                                "('c2', 'Q', 'u', 'y');\n" +
                                old_node("n1", "c1", "i=1", 0) + old_node("n2", "c2", "i=2", 0) +
                                old_node("n3", "c2", "i=3", 0));
    // Add the column first so that the trigger can name it; the back-fill is what fails.
    testing::exec_sql(file,
                      "ALTER TABLE saved_nodes ADD COLUMN monitor_id TEXT NOT NULL DEFAULT '';"
                      "CREATE TRIGGER refuse_c2 BEFORE UPDATE OF monitor_id ON saved_nodes "
                      "WHEN NEW.connection_id = 'c2' BEGIN SELECT RAISE(ABORT, 'back-fill refused'); END;");

    // The trigger aborts the UPDATE for c2's nodes, and setup must surface its message as a
    // StorageError.
    try {
        setup_app_state(temp.path());
        FAIL() << "setup should have failed";
    } catch (const StorageError& error) {
        EXPECT_STREQ(error.what(), "failed to open database: back-fill refused");
    }
    // The refused step left no monitor behind for c2.
    EXPECT_EQ(testing::query(file, "SELECT COUNT(*) FROM monitors WHERE connection_id = 'c2'"), testing::Rows{{"0"}});
    // Both of c2's nodes still have an empty monitor_id.
    EXPECT_EQ(testing::query(file, "SELECT COUNT(*) FROM saved_nodes WHERE connection_id = 'c2' AND monitor_id = ''"),
              testing::Rows{{"2"}});

    // With the trigger gone, the next start back-fills c2 as well, leaving one monitor per
    // connection and no node without one.
    testing::exec_sql(file, "DROP TRIGGER refuse_c2;");
    auto state = setup_app_state(temp.path());
    EXPECT_EQ(testing::query(file, "SELECT connection_id, COUNT(*) FROM monitors GROUP BY connection_id ORDER BY 1"),
              (testing::Rows{{"c1", "1"}, {"c2", "1"}}));
    EXPECT_EQ(testing::query(file, "SELECT COUNT(*) FROM saved_nodes WHERE monitor_id = ''"), testing::Rows{{"0"}});
}

// A process that died in the middle of a migration leaves a hot journal and half-written pages; SQLite rolls
// the file back when it is next opened and the migration runs again from the start.
TEST(MigrationTest, FileOfAnInterruptedMigrationStartsAndMigrates) {
    TempDir temp;
    const auto file = temp.path() / "quillmarden.db";
    testing::exec_sql(file, connections_without({"username", "password", "group", "pinned", "security_mode"}) +
                                kSavedNodesBeforeMonitors +
                                "INSERT INTO connections (id, name, url, endpoint_url, security_policy, created_at) "
                                "VALUES ('c1', 'P', 'u', '', 'None', 'x');\n" +
                                old_node("n1", "c1", "i=1", 0));

    // A child process plays the program that dies mid-migration, so the parent's later open sees
    // what it left.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        sqlite3* db = nullptr;
        sqlite3_open(file.c_str(), &db);
        // The changes sit in an open transaction: a column on each table, a new monitors table and
        // a row in it.
        sqlite3_exec(db,
                     "BEGIN IMMEDIATE;"
                     "ALTER TABLE connections ADD COLUMN username TEXT NOT NULL DEFAULT '';"
                     "ALTER TABLE saved_nodes ADD COLUMN monitor_id TEXT NOT NULL DEFAULT '';"
                     "CREATE TABLE monitors (id TEXT PRIMARY KEY, connection_id TEXT NOT NULL, name TEXT NOT NULL, "
                     "created_at TEXT NOT NULL);"
                     "INSERT INTO monitors VALUES ('half', 'c1', 'default', 'x');",
                     nullptr, nullptr, nullptr);
        sqlite3_db_cacheflush(db);  // the changed pages reach the file; the commit never does
        ::_exit(0);
    }
    int status = 0;
    // Wait for the child so that its exit has happened before the file is opened.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The journal left behind is what makes SQLite roll the file back on the next open.
    ASSERT_TRUE(std::filesystem::exists(temp.path() / "quillmarden.db-journal"));

    // Setup opens the rolled-back file and runs the whole migration again.
    auto state = setup_app_state(temp.path());
    EXPECT_THAT(testing::column_names(file, "connections"), UnorderedElementsAreArray(kConnectionColumns));
    // There is exactly one monitor, and it is not the child's half row: that insert was rolled
    // back and setup made its own default.
    ASSERT_EQ(state->monitors().size(), 1u);
    const auto monitor = state->monitors().values().front();
    EXPECT_NE(monitor.id, "half");
    EXPECT_EQ(monitor.name, "default");
    // n1 is back-filled with the new monitor.
    EXPECT_EQ(state->saved_nodes().get("n1")->monitor_id, monitor.id);
    // username exists again after the rollback removed it, and it holds the default empty text.
    EXPECT_EQ(state->connections().get("c1")->username, "");
}

}  // namespace
}  // namespace qm::storage
