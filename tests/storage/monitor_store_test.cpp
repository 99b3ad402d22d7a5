// The statements on monitors and saved nodes, the foreign keys they rely on, and the identifiers.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "base/storage_error.hpp"
#include "storage/monitor_store.hpp"
#include "storage/setup.hpp"
#include "storage/uuid.hpp"
#include "test_support.hpp"

namespace qm::storage {
namespace {

using testing::TempDir;

// Each test starts from a fresh data folder made by setup_app_state in its own TempDir.
// Connections c1 and c2 are already stored, so monitor and saved node rows have parents to point
// at.
class MonitorStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // This must run before the raw insert, because it creates the database file and the tables
        // the insert writes into.
        state_ = setup_app_state(temp_.path());
        testing::exec_sql(file(),
                          "INSERT INTO connections (id, name, url, created_at) VALUES "
                          "('c1', 'A', 'u', 'x'), ('c2', 'B', 'u', 'x');");
    }
    std::filesystem::path file() const { return temp_.path() / "quillmarden.db"; }
    // Runs the statement on the app's connection and returns the StorageError text, or "(no
    // error)" when the statement succeeds. Any other exception still fails the test. Only
    // captureless lambdas convert to this function pointer.
    std::string error_of(void (*statement)(Database&)) {
        try {
            state_->with_db(statement);
        } catch (const StorageError& error) {
            return error.what();
        }
        return "(no error)";
    }

    TempDir temp_;
    // It is declared after temp_, so it is destroyed first and the app state is released before
    // the folder is removed.
    std::shared_ptr<state::AppState> state_;
};

// Names are unique per connection and compared with case, so the first three inserts all succeed.
TEST_F(MonitorStoreTest, InsertMonitorWordsEveryConstraintViolationAsATakenName) {
    state_->with_db([](Database& db) {
        insert_monitor(db, "m1", "c1", "default");
        insert_monitor(db, "m2", "c2", "default");  // same name, other connection
        insert_monitor(db, "m3", "c1", "Default");  // names differ by case
    });
    EXPECT_EQ(error_of([](Database& db) { insert_monitor(db, "m4", "c1", "default"); }),
              "a monitor named 'default' already exists for this connection");
    EXPECT_EQ(error_of([](Database& db) { insert_monitor(db, "m1", "c1", "Line 9"); }),
              "a monitor named 'Line 9' already exists for this connection");
    // The connection "nobody" has no row, so the foreign key fails, yet the same taken-name text
    // comes back.
    EXPECT_EQ(error_of([](Database& db) { insert_monitor(db, "m5", "nobody", "Line 1"); }),
              "a monitor named 'Line 1' already exists for this connection");
    // The refused inserts left no row behind.
    EXPECT_EQ(testing::query(file(), "SELECT COUNT(*) FROM monitors"), testing::Rows{{"3"}});
}

TEST_F(MonitorStoreTest, SavedNodeUpsertKeepsItsPlaceAndRefusesASecondRowForTheNode) {
    state_->with_db([](Database& db) {
        insert_monitor(db, "m1", "c1", "default");
        insert_monitor(db, "m2", "c1", "other");
        upsert_saved_node(db, {"s1", "c1", "m1", "ns=2;s=A", "2:A", "A", "Double", false});
        // The same id s1 again updates the row in place. It keeps its connection, monitor and node
        // id and takes the new browse name, display name, data type and monitored flag.
        upsert_saved_node(db, {"s1", "c2", "m2", "ns=2;s=Z", "2:B", "B", "Float", true});
    });
    EXPECT_EQ(testing::query(file(),
                             "SELECT id, connection_id, monitor_id, node_id, browse_name, display_name, "
                             "data_type, monitored FROM saved_nodes"),
              (testing::Rows{{"s1", "c1", "m1", "ns=2;s=A", "2:B", "B", "Float", "1"}}));
    // A new id with a connection and node id already saved is refused with the database's own
    // unique-constraint text, not reworded as for monitors.
    EXPECT_EQ(error_of([](Database& db) {
                  upsert_saved_node(db, {"s2", "c1", "m1", "ns=2;s=A", "", "", "", false});
              }),
              "UNIQUE constraint failed: saved_nodes.connection_id, saved_nodes.node_id");
    EXPECT_EQ(error_of([](Database& db) {
                  upsert_saved_node(db, {"s3", "c1", "no-such-monitor", "ns=2;s=C", "", "", "", false});
              }),
              "FOREIGN KEY constraint failed");
}

TEST_F(MonitorStoreTest, DeletesCascadeThroughTheForeignKeys) {
    state_->with_db([](Database& db) {
        insert_monitor(db, "m1", "c1", "default");
        insert_monitor(db, "m2", "c2", "default");
        upsert_saved_node(db, {"s1", "c1", "m1", "i=1", "", "", "", false});
        upsert_saved_node(db, {"s2", "c2", "m2", "i=1", "", "", "", false});
        upsert_saved_node(db, {"s3", "c2", "m2", "i=2", "", "", "", false});
        // Deleting m1 takes s1 with it through the foreign key, and s2 is deleted directly, so
        // only s3 remains.
        delete_monitor(db, "m1");
        delete_saved_node(db, "s2");
    });
    EXPECT_EQ(testing::query(file(), "SELECT id FROM saved_nodes ORDER BY id"), testing::Rows{{"s3"}});
    state_->with_db([](Database& db) {
        // This clears s3 but keeps m2, which the raw insert of s4 still needs as its parent.
        delete_monitor_saved_nodes(db, "m2");
        // Deleting connection c2 must reach m2 and s4 through the foreign keys, leaving both
        // tables empty.
        db.execute_batch(
            "INSERT INTO saved_nodes VALUES ('s4', 'c2', 'm2', 'i=4', '', '', '', 0, 'x');"
            "DELETE FROM connections WHERE id = 'c2';");
    });
    EXPECT_EQ(testing::query(file(), "SELECT COUNT(*) FROM saved_nodes"), testing::Rows{{"0"}});
    EXPECT_EQ(testing::query(file(), "SELECT COUNT(*) FROM monitors"), testing::Rows{{"0"}});
}

TEST(UuidTest, VersionFourLowerCaseAndDistinct) {
    // Lower-case hex, with version digit 4 in the third group and a variant digit of 8, 9, a or b
    // in the fourth.
    const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::set<std::string> seen;
    for (int index = 0; index < 1000; ++index) {
        const std::string id = new_uuid_v4();
        ASSERT_TRUE(std::regex_match(id, form)) << id;
        seen.insert(id);
    }
    // 1000 entries in the set means no id repeated.
    EXPECT_EQ(seen.size(), 1000u);
}

}  // namespace
}  // namespace qm::storage
