// Which database files the program takes as its own. Its own file is marked with its application_id, or, from an
// earlier version, has a connections table of a layout the migrations know; tables and columns added beside ours
// are kept and ignored. Any other file that holds tables is refused at start-up before anything is written: its
// bytes are the same afterwards, no table, column or row added, no journal or write-ahead log left behind.
#include <gtest/gtest.h>

#include <string>

#include "base/storage_error.hpp"
#include "storage/schema.hpp"
#include "storage/setup.hpp"
#include "test_support.hpp"

namespace qm::storage {
namespace {

using testing::TempDir;

const std::string kMarkAsOurs = "PRAGMA application_id = " + std::to_string(kApplicationId) + ";";

std::string application_id_of(const std::filesystem::path& file) {
    return testing::query(file, "PRAGMA application_id").at(0).at(0);
}

// The current connections table; `extra` is put in front of its last column.
std::string our_connections(const std::string& extra = "") {
    return "CREATE TABLE connections (id TEXT PRIMARY KEY, name TEXT NOT NULL, \"group\" TEXT NOT NULL DEFAULT '', "
           "url TEXT NOT NULL, endpoint_url TEXT NOT NULL DEFAULT '', security_policy TEXT NOT NULL DEFAULT '', "
           "security_mode TEXT NOT NULL DEFAULT '', username TEXT NOT NULL DEFAULT '', "
           "password TEXT NOT NULL DEFAULT '', pinned INTEGER NOT NULL DEFAULT 0, " +
           extra + "created_at TEXT NOT NULL);";
}

struct ForeignFile {
    const char* name;
    std::string sql;
    std::string refusal;  // what follows the quoted file path
};

void PrintTo(const ForeignFile& file, std::ostream* out) { *out << file.name; }

class ForeignFileTest : public ::testing::TestWithParam<ForeignFile> {};

TEST_P(ForeignFileTest, IsRefusedAndLeftAsItWas) {
    TempDir temp;
    const auto file = temp.path() / "quillmarden.db";
    testing::exec_sql(file, GetParam().sql + "PRAGMA user_version = 7;");
    const std::string before = testing::bytes_of(file);

    try {
        setup_app_state(temp.path());
        ADD_FAILURE() << "the file must be refused";
    } catch (const StorageError& error) {
        EXPECT_EQ(error.what(), "failed to open database: '" + file.string() + "' " + GetParam().refusal);
    }

    EXPECT_TRUE(testing::bytes_of(file) == before) << "the refused file was changed";
    EXPECT_FALSE(std::filesystem::exists(temp.path() / "quillmarden.db-journal"));
    EXPECT_FALSE(std::filesystem::exists(temp.path() / "quillmarden.db-wal"));
}

INSTANTIATE_TEST_SUITE_P(
    Files, ForeignFileTest,
    ::testing::Values(
        ForeignFile{"UnrelatedTables",
                    "CREATE TABLE accounts (id INTEGER PRIMARY KEY, owner TEXT);"
                    "CREATE TABLE ledger (account INTEGER, amount REAL);"
                    "INSERT INTO accounts VALUES (1, 'Ann');",
                    "holds tables of another program: no table 'connections'"},
        ForeignFile{"OnlySettingsOfItsOwn",
                    "CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
                    "INSERT INTO settings VALUES ('theme', 'dark');",
                    "holds tables of another program: no table 'connections'"},
        ForeignFile{"OnlyGroups", "CREATE TABLE groups (name TEXT);INSERT INTO groups VALUES ('admins');",
                    "holds tables of another program: no table 'connections'"},
        ForeignFile{"ConnectionsWithOtherColumns",
                    "CREATE TABLE connections (host TEXT, port INTEGER);"
                    "INSERT INTO connections VALUES ('plc-1', 502);",
                    "holds tables of another program: table 'connections' lacks the column 'id'"},
        ForeignFile{"ConnectionsWithSomeOfOurColumnsOnly",
                    "CREATE TABLE connections (id INTEGER PRIMARY KEY, name TEXT, url TEXT);"
                    "INSERT INTO connections VALUES (1, 'a', 'http://a');",
                    "holds tables of another program: table 'connections' lacks the column 'endpoint_url'"},
        // endpoint_url is a column that no migration adds.
        ForeignFile{"OurConnectionsWithoutEndpointUrl",
                    "CREATE TABLE connections (id TEXT PRIMARY KEY, name TEXT NOT NULL, "
                    "\"group\" TEXT NOT NULL DEFAULT '', url TEXT NOT NULL, security_policy TEXT NOT NULL DEFAULT '', "
                    "created_at TEXT NOT NULL);",
                    "holds tables of another program: table 'connections' lacks the column 'endpoint_url'"},
        ForeignFile{"OurLayoutMarkedByAnotherProgram", our_connections() + "PRAGMA application_id = 1179603526;",
                    "is marked as the file of another program (application_id 1179603526)"}),
    [](const auto& info) { return std::string(info.param.name); });

struct OwnFile {
    const char* name;
    std::string sql;  // run on the file before the start
};

void PrintTo(const OwnFile& file, std::ostream* out) { *out << file.name; }

class OwnFileTest : public ::testing::TestWithParam<OwnFile> {};

// A table, a column and an index that a user or a tool added stay with their rows; the program's own rows load,
// and the file is marked as the program's from then on.
TEST_P(OwnFileTest, StartsKeepsWhatWasAddedAndIsMarked) {
    TempDir temp;
    const auto file = temp.path() / "quillmarden.db";
    testing::exec_sql(file, GetParam().sql +
                                "CREATE TABLE notes (connection_id TEXT, text TEXT);"
                                "CREATE INDEX notes_by_connection ON notes (connection_id);"
                                "INSERT INTO notes VALUES ('c1', 'calibrated in May');"
                                "INSERT INTO connections (id, name, url, endpoint_url, security_policy, color, "
                                "created_at) VALUES ('c1', 'Press', 'opc.tcp://p:4840', '', 'None', 'red', "
                                "'2024-01-01 10:00:00');");

    auto state = setup_app_state(temp.path());
    ASSERT_TRUE(state->connections().get("c1"));
    EXPECT_EQ(state->connections().get("c1")->name, "Press");
    EXPECT_EQ(application_id_of(file), std::to_string(kApplicationId));
    EXPECT_EQ(testing::query(file, "SELECT text FROM notes"), testing::Rows{{"calibrated in May"}});
    EXPECT_EQ(testing::query(file, "SELECT color, username FROM connections"), (testing::Rows{{"red", ""}}));

    // A second start takes the marked file as it is.
    const std::string after_first_start = testing::dump(file);
    state.reset();
    state = setup_app_state(temp.path());
    EXPECT_EQ(testing::dump(file), after_first_start);
    EXPECT_EQ(testing::query(file, "SELECT COUNT(*) FROM notes"), testing::Rows{{"1"}});
}

INSTANTIATE_TEST_SUITE_P(
    Files, OwnFileTest,
    ::testing::Values(OwnFile{"MarkedCurrentLayout", our_connections("color TEXT NOT NULL DEFAULT '', ") + kMarkAsOurs},
                      // Files of earlier versions carry no mark.
                      OwnFile{"UnmarkedCurrentLayout", our_connections("color TEXT NOT NULL DEFAULT '', ")},
                      OwnFile{"UnmarkedEarliestLayout",
                              "CREATE TABLE connections (id TEXT PRIMARY KEY, name TEXT NOT NULL, url TEXT NOT NULL, "
                              "endpoint_url TEXT NOT NULL DEFAULT '', security_policy TEXT NOT NULL DEFAULT '', "
                              "color TEXT NOT NULL DEFAULT '', created_at TEXT NOT NULL);"},
                      OwnFile{"MarkedWithExtraColumnsInEveryTable",
                              our_connections("color TEXT NOT NULL DEFAULT '', ") +
                                  "CREATE TABLE groups (name TEXT PRIMARY KEY, icon TEXT);"
                                  "CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL, changed_by TEXT);"
                                  "INSERT INTO settings VALUES ('poll_interval_ms', '250', 'admin');" +
                                  kMarkAsOurs}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OwnFileTest, ANewFileIsMarked) {
    TempDir temp;
    setup_app_state(temp.path());
    EXPECT_EQ(application_id_of(temp.path() / "quillmarden.db"), std::to_string(kApplicationId));
}

}  // namespace
}  // namespace qm::storage
