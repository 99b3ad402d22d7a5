// A database file whose tables are not this program's is refused at start-up before anything is written: its
// bytes are the same afterwards, no table, column or row added, no journal or write-ahead log left behind.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "base/storage_error.hpp"
#include "storage/setup.hpp"
#include "test_support.hpp"

namespace qm::storage {
namespace {

using testing::TempDir;

struct ForeignLayout {
    const char* name;
    const char* sql;
    const char* reason;
};

void PrintTo(const ForeignLayout& layout, std::ostream* out) { *out << layout.name; }

std::string bytes_of(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ForeignLayoutTest : public ::testing::TestWithParam<ForeignLayout> {};

TEST_P(ForeignLayoutTest, IsRefusedAndLeftAsItWas) {
    TempDir temp;
    const auto file = temp.path() / "quillmarden.db";
    testing::exec_sql(file, std::string(GetParam().sql) + "PRAGMA user_version = 7;");
    const std::string before = bytes_of(file);

    try {
        setup_app_state(temp.path());
        ADD_FAILURE() << "the file must be refused";
    } catch (const StorageError& error) {
        EXPECT_EQ(error.what(), "failed to open database: '" + file.string() +
                                    "' holds tables of another program: " + GetParam().reason);
    }

    EXPECT_TRUE(bytes_of(file) == before) << "the refused file was changed";
    EXPECT_FALSE(std::filesystem::exists(temp.path() / "quillmarden.db-journal"));
    EXPECT_FALSE(std::filesystem::exists(temp.path() / "quillmarden.db-wal"));
}

// The current connections table without endpoint_url, a column no migration adds.
constexpr const char* kConnectionsWithoutEndpointUrl =
    "CREATE TABLE connections (id TEXT PRIMARY KEY, name TEXT NOT NULL, "
    "\"group\" TEXT NOT NULL DEFAULT '', url TEXT NOT NULL, security_policy TEXT NOT NULL DEFAULT '', "
    "security_mode TEXT NOT NULL DEFAULT '', username TEXT NOT NULL DEFAULT '', password TEXT NOT NULL DEFAULT '', "
    "pinned INTEGER NOT NULL DEFAULT 0, created_at TEXT NOT NULL);";

INSTANTIATE_TEST_SUITE_P(
    Layouts, ForeignLayoutTest,
    ::testing::Values(
        ForeignLayout{"UnrelatedTables",
                      "CREATE TABLE accounts (id INTEGER PRIMARY KEY, owner TEXT);"
                      "CREATE TABLE ledger (account INTEGER, amount REAL);"
                      "INSERT INTO accounts VALUES (1, 'Ann');",
                      "unknown table 'accounts'"},
        ForeignLayout{"ConnectionsWithOtherColumns",
                      "CREATE TABLE connections (host TEXT, port INTEGER);"
                      "INSERT INTO connections VALUES ('plc-1', 502);",
                      "table 'connections' has the unknown column 'host'"},
        ForeignLayout{"ConnectionsWithSomeOfOurColumnsOnly",
                      "CREATE TABLE connections (id INTEGER PRIMARY KEY, name TEXT, url TEXT);"
                      "INSERT INTO connections VALUES (1, 'a', 'http://a');",
                      "table 'connections' lacks the column 'endpoint_url'"},
        ForeignLayout{"OurTableBesideAnUnknownOne",
                      "CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
                      "CREATE TABLE users (name TEXT);",
                      "unknown table 'users'"},
        ForeignLayout{"MonitorsWithoutCreatedAt",
                      "CREATE TABLE monitors (id TEXT PRIMARY KEY, connection_id TEXT NOT NULL, name TEXT NOT NULL);",
                      "table 'monitors' lacks the column 'created_at'"},
        ForeignLayout{"OurConnectionsWithoutEndpointUrl", kConnectionsWithoutEndpointUrl,
                      "table 'connections' lacks the column 'endpoint_url'"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qm::storage
