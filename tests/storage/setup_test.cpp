// The setup step: folders and file modes, the error texts of a file that cannot be opened or loaded, the rows
// as they load, and the private fallback folder.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "base/storage_error.hpp"
#include "storage/setup.hpp"
#include "test_support.hpp"

namespace qm::storage {
namespace {

using testing::TempDir;

// Returns the StorageError text from a setup attempt, or "(no error)" when setup succeeds, so a
// test can compare the whole message.
std::string setup_error(const std::optional<std::filesystem::path>& dir) {
    try {
        setup_app_state(dir);
    } catch (const StorageError& error) {
        return error.what();
    }
    return "(no error)";
}

TEST(SetupTest, FirstStartCreatesPrivateFolderPkiAndDatabase) {
    TempDir temp;
    // Neither folder exists yet, so setup has to create the whole chain.
    const auto dir = temp.path() / "share" / "com.vorlandindustries.quillmarden";

    const auto state = setup_app_state(dir);

    EXPECT_EQ(testing::file_mode(dir), 0700u);
    EXPECT_EQ(testing::file_mode(dir / "pki"), 0700u);
    EXPECT_EQ(testing::file_mode(dir / "quillmarden.db"), 0600u);
    EXPECT_EQ(state->pki_dir(), dir / "pki");
    EXPECT_TRUE(state->connections().empty());
    EXPECT_TRUE(state->monitors().empty());
    EXPECT_TRUE(state->saved_nodes().empty());
    EXPECT_EQ(state->settings(), state::ConnectionSettings{});
    EXPECT_EQ(testing::query(dir / "quillmarden.db", "PRAGMA foreign_key_list(saved_nodes)").size(), 2u);
    // The connection enforces foreign keys and waits up to 5 s for a busy file.
    const auto pragma = [&](const char* name) {
        // foreign_keys and busy_timeout belong to each SQLite connection. They are therefore read
        // through with_db on the app's own connection, not through testing::query, which opens the
        // file itself.
        return state->with_db([&](Database& db) {
            auto statement = db.prepare(std::string("PRAGMA ") + name);
            statement.step();
            return statement.column_int64(0);
        });
    };
    EXPECT_EQ(pragma("foreign_keys"), 1);
    EXPECT_EQ(pragma("busy_timeout"), 5000);
}

TEST(SetupTest, ExistingFolderAndDatabaseAreMadePrivate) {
    TempDir temp;
    const auto dir = temp.path() / "data";
    // The folder is made 0755 and an empty database file 0644 beforehand, and setup narrows both
    // instead of refusing them. The empty file is accepted because SQLite treats a zero-length
    // file as an empty database.
    std::filesystem::create_directories(dir);
    ::chmod(dir.c_str(), 0755);
    std::ofstream(dir / "quillmarden.db").close();
    ::chmod((dir / "quillmarden.db").c_str(), 0644);

    setup_app_state(dir);

    EXPECT_EQ(testing::file_mode(dir), 0700u);
    EXPECT_EQ(testing::file_mode(dir / "quillmarden.db"), 0600u);
}

TEST(SetupTest, FileThatIsNotADatabaseFailsToOpen) {
    TempDir temp;
    // 4096 bytes of 'x' do not begin with the SQLite header, so opening fails and SQLite's own
    // text follows the prefix.
    std::ofstream(temp.path() / "quillmarden.db") << std::string(4096, 'x');
    EXPECT_EQ(setup_error(temp.path()), "failed to open database: file is not a database");
}

// A page of the connections table's key index is smashed: the loads read the table without the index, so only a
// check of the pages finds it. The file is refused and left as it is, not written on into.
TEST(SetupTest, FileWithADamagedPageIsRefusedAndLeftAsItIs) {
    TempDir temp;
    const auto file = temp.path() / "quillmarden.db";
    // The first start builds the schema, and the insert gives the key index of connections an
    // entry, so the page to be smashed is in use.
    setup_app_state(temp.path());
    testing::exec_sql(file,
                      "INSERT INTO connections (id, name, url, created_at) "
                      "VALUES ('c1', 'Press', 'opc.tcp://p:4840', datetime('now'))");
    const auto number = [&](const std::string& sql) { return std::stoll(testing::query(file, sql).at(0).at(0)); };
    const auto page = number("SELECT rootpage FROM sqlite_master WHERE name = 'sqlite_autoindex_connections_1'");
    const auto page_size = number("PRAGMA page_size");
    {
        std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
        // Pages are numbered from 1, so page p starts at byte (p - 1) * page_size. With page 3 and
        // a page size of 4096, the write starts at byte 8192 and covers the whole page.
        out.seekp((page - 1) * page_size);
        out << std::string(static_cast<std::size_t>(page_size), 'Z');
    }
    // A byte copy taken before the second start, compared afterwards to prove the refused file was
    // not written.
    const std::string before = testing::bytes_of(file);

    const std::string error = setup_error(temp.path());
    // The message carries the file path and then a description of the damage, which must be
    // non-empty and on one line.
    const std::string refusal = "failed to open database: '" + file.string() + "' is damaged: ";
    EXPECT_EQ(error.substr(0, refusal.size()), refusal);
    EXPECT_GT(error.size(), refusal.size()) << "the damage is named";
    EXPECT_EQ(error.find('\n'), std::string::npos);
    EXPECT_TRUE(testing::bytes_of(file) == before) << "the damaged file was changed";
    // No WAL or rollback journal may be left beside the file either.
    EXPECT_FALSE(std::filesystem::exists(temp.path() / "quillmarden.db-wal"));
    EXPECT_FALSE(std::filesystem::exists(temp.path() / "quillmarden.db-journal"));
}

TEST(SetupTest, FileWhereTheDataFolderShouldBeFailsToOpen) {
    TempDir temp;
    const auto dir = temp.path() / "data";
    // A plain file sits where the data folder should be, so the database inside it cannot be
    // opened, and the message names that inner path.
    std::ofstream(dir) << "in the way";
    EXPECT_EQ(setup_error(dir),
              "failed to open database: unable to open database file: " + (dir / "quillmarden.db").string());
}

TEST(SetupTest, RowsLoadAsStoredAndEveryConnectionStartsDisconnected) {
    TempDir temp;
    const auto file = temp.path() / "quillmarden.db";
    setup_app_state(temp.path());
    // pinned is stored as 5 and the first saved node's monitored flag as 2, while s2 points at a
    // connection id that has no row.
    testing::exec_sql(
        file,
        "INSERT INTO connections (id, name, \"group\", url, endpoint_url, security_policy, security_mode, "
        "username, password, pinned, created_at) VALUES ('c1', 'Press', 'Hall 2', 'opc.tcp://p:4840', "
        "'opc.tcp://p:4840/ua', 'Basic256Sha256', 'Sign', 'op', 'pw', 5, '2024-01-01 00:00:00');"
        "INSERT INTO monitors VALUES ('m1', 'c1', 'Line 1', '2024-01-01 00:00:01');"
        "INSERT INTO saved_nodes VALUES ('s1', 'c1', 'm1', 'ns=2;s=Speed', '2:Speed', 'Speed', "
        "'Double', 2, '2024-01-01 00:00:02');"
        "INSERT INTO saved_nodes VALUES ('s2', 'gone', 'm1', 'i=2258', '0:CurrentTime', 'CurrentTime', "
        "'DateTime', 0, '2024-01-01 00:00:03');");

    const auto state = setup_app_state(temp.path());

    const auto entry = state->connections().get("c1");
    ASSERT_TRUE(entry);
    // Any non-zero pinned value reads as true.
    EXPECT_TRUE(entry->pinned);
    EXPECT_EQ(entry->group, "Hall 2");
    EXPECT_EQ(entry->security_mode, "Sign");
    EXPECT_EQ(entry->password, "pw");
    // A loaded connection shows as disconnected and carries no session, loop, task, subscription
    // or monitored items.
    EXPECT_EQ(entry->status, "disconnected");
    EXPECT_FALSE(entry->connected);
    EXPECT_FALSE(entry->session);
    EXPECT_FALSE(entry->event_loop);
    EXPECT_FALSE(entry->monitor_task);
    EXPECT_FALSE(entry->subscription_id);
    EXPECT_TRUE(entry->monitored_items.empty());
    EXPECT_EQ(state->monitors().get("m1"), (state::MonitorInfo{"m1", "c1", "Line 1"}));
    // A monitored value of 2 reads as true, and added is 1 for this first-inserted row.
    EXPECT_EQ(state->saved_nodes().get("s1"),
              (state::SavedNode{"s1", "c1", "m1", "ns=2;s=Speed", "2:Speed", "Speed", "Double", true, 1}));
    // A saved node whose connection row is gone still loads.
    ASSERT_TRUE(state->saved_nodes().get("s2"));
    // A monitored value of 0 reads as false.
    EXPECT_FALSE(state->saved_nodes().get("s2")->monitored);
}

TEST(SetupTest, SavedNodesKeepTheOrderTheyWereAddedInAcrossAStart) {
    TempDir temp;
    const auto file = temp.path() / "quillmarden.db";
    setup_app_state(temp.path());
    // Saved within one second, with ids that sort the other way round.
    std::string sql =
        "INSERT INTO connections (id, name, url, created_at) VALUES ('c1', 'Press', 'opc.tcp://p:4840', "
        "'2024-01-01 00:00:00');"
        "INSERT INTO monitors VALUES ('m1', 'c1', 'Line 1', '2024-01-01 00:00:00');";
    // These ids are listed in insertion order. The added field read back with each node is what
    // must carry this order across the start.
    const std::vector<std::string> added = {"s9", "s5", "s7", "s1", "s3"};
    for (std::size_t index = 0; index < added.size(); ++index) {
        sql += "INSERT INTO saved_nodes VALUES ('" + added[index] + "', 'c1', 'm1', 'ns=2;i=" + std::to_string(index) +
               "', 'n', 'n', 'Int32', 0, '2024-01-01 00:00:05');";
    }
    testing::exec_sql(file, sql);

    const auto state = setup_app_state(temp.path());
    std::vector<state::SavedNode> nodes = state->saved_nodes().values();
    // Sorting by added must give back exactly the order of the inserts.
    std::ranges::sort(nodes, {}, &state::SavedNode::added);
    std::vector<std::string> loaded;
    for (const state::SavedNode& node : nodes) loaded.push_back(node.id);
    EXPECT_EQ(loaded, added);
}

// One way to make a load fail: a case name, SQL to run after the first start, and the whole error
// expected from the second start.
struct LoadFailure {
    const char* name;
    const char* sql;  // run on a file of the current layout
    const char* error;
};

void PrintTo(const LoadFailure& failure, std::ostream* out) { *out << failure.name; }

class LoadFailureTest : public ::testing::TestWithParam<LoadFailure> {};

// The first start creates the tables so the SQL can insert into them. The second start loads and
// must fail, naming the table and giving the database's type text.
TEST_P(LoadFailureTest, ReportsTheTableAndTheDatabaseText) {
    TempDir temp;
    setup_app_state(temp.path());
    testing::exec_sql(temp.path() / "quillmarden.db", GetParam().sql);
    EXPECT_EQ(setup_error(temp.path()), GetParam().error);
}

// Column indexes count from 0 in table order: in connections, name is 1, url 3 and pinned 9; in
// saved_nodes, node_id is 3 and monitored 7. NullAsUrl rebuilds connections with a url column that
// allows NULL so the row can be stored.
INSTANTIATE_TEST_SUITE_P(
    Rows, LoadFailureTest,
    ::testing::Values(
        LoadFailure{"TextInPinned",
                    "INSERT INTO connections (id, name, url, pinned, created_at) VALUES ('c1', 'n', 'u', 'yes', 'x');",
                    "failed to load connections: Invalid column type Text at index: 9, name: pinned"},
        LoadFailure{"BlobAsName",
                    "INSERT INTO connections (id, name, url, created_at) VALUES ('c1', X'4142', 'u', 'x');",
                    "failed to load connections: Invalid column type Blob at index: 1, name: name"},
        LoadFailure{"NullAsUrl",
                    "DROP TABLE connections; CREATE TABLE connections (id TEXT PRIMARY KEY, name TEXT NOT NULL, "
                    "\"group\" TEXT NOT NULL DEFAULT '', url TEXT, endpoint_url TEXT NOT NULL DEFAULT '', "
                    "security_policy TEXT NOT NULL DEFAULT '', security_mode TEXT NOT NULL DEFAULT '', "
                    "username TEXT NOT NULL DEFAULT '', password TEXT NOT NULL DEFAULT '', "
                    "pinned INTEGER NOT NULL DEFAULT 0, created_at TEXT NOT NULL);"
                    "INSERT INTO connections (id, name, url, created_at) VALUES ('c1', 'n', NULL, 'x');",
                    "failed to load connections: Invalid column type Null at index: 3, name: url"},
        LoadFailure{"BlobAsMonitorName",
                    "INSERT INTO connections (id, name, url, created_at) VALUES ('c1', 'n', 'u', 'x');"
                    "INSERT INTO monitors VALUES ('m1', 'c1', X'00', 'x');",
                    "failed to load monitors: Invalid column type Blob at index: 2, name: name"},
        LoadFailure{"RealInMonitored",
                    "INSERT INTO connections (id, name, url, created_at) VALUES ('c1', 'n', 'u', 'x');"
                    "INSERT INTO monitors VALUES ('m1', 'c1', 'default', 'x');"
                    "INSERT INTO saved_nodes VALUES ('s1', 'c1', 'm1', 'i=85', '', '', '', 1.5, 'x');",
                    "failed to load saved nodes: Invalid column type Real at index: 7, name: monitored"},
        LoadFailure{"BlobAsNodeId",
                    "INSERT INTO connections (id, name, url, created_at) VALUES ('c1', 'n', 'u', 'x');"
                    "INSERT INTO monitors VALUES ('m1', 'c1', 'default', 'x');"
                    "INSERT INTO saved_nodes VALUES ('s1', 'c1', 'm1', X'85', '', '', '', 0, 'x');",
                    "failed to load saved nodes: Invalid column type Blob at index: 3, name: node_id"}),
    [](const auto& info) { return std::string(info.param.name); });

// The folder used when the shell knows no data folder lies in the shared temporary folder: it must be a real,
// private folder of this user.
class FallbackFolderTest : public ::testing::Test {
protected:
    // TMPDIR is pointed at this test's TempDir so the fallback folder, TMPDIR/quillmarden, lands
    // where the test can see and remove it. The old value is kept to be put back.
    void SetUp() override {
        const char* previous = std::getenv("TMPDIR");
        if (previous != nullptr) {
            previous_tmpdir_ = previous;
        }
        ::setenv("TMPDIR", temp_.path().c_str(), 1);
    }
    // Restores TMPDIR, or removes it if it was unset, so later tests in the process see the
    // original environment.
    void TearDown() override {
        if (previous_tmpdir_) {
            ::setenv("TMPDIR", previous_tmpdir_->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }
    std::filesystem::path folder() const { return temp_.path() / "quillmarden"; }
    // The refusal text names the folder path in quotes, then the reason.
    std::string refusal(const std::string& reason) const {
        return "failed to open database: data folder '" + folder().string() + "' " + reason;
    }

    TempDir temp_;
    std::optional<std::string> previous_tmpdir_;
};

TEST_F(FallbackFolderTest, IsCreatedPrivateInTheTemporaryFolder) {
    // With no folder given, setup falls back to TMPDIR/quillmarden and makes it private like a
    // normal data folder.
    const auto state = setup_app_state(std::nullopt);
    EXPECT_EQ(testing::file_mode(folder()), 0700u);
    EXPECT_EQ(testing::file_mode(folder() / "quillmarden.db"), 0600u);
    EXPECT_EQ(state->pki_dir(), folder() / "pki");
}

TEST_F(FallbackFolderTest, OwnFolderReadableByOthersIsTightened) {
    // A folder of this user that others can only read is tightened to 0700 rather than refused.
    std::filesystem::create_directory(folder());
    ::chmod(folder().c_str(), 0755);
    setup_app_state(std::nullopt);
    EXPECT_EQ(testing::file_mode(folder()), 0700u);
}

TEST_F(FallbackFolderTest, SymbolicLinkIsRefused) {
    std::filesystem::create_directory(temp_.path() / "elsewhere");
    // folder() is a link to a real folder, and setup must not follow it: no database may appear in
    // the target.
    std::filesystem::create_directory_symlink(temp_.path() / "elsewhere", folder());
    EXPECT_EQ(setup_error(std::nullopt), refusal("is a symbolic link"));
    EXPECT_FALSE(std::filesystem::exists(temp_.path() / "elsewhere" / "quillmarden.db"));
}

TEST_F(FallbackFolderTest, FolderOthersCanChangeIsRefused) {
    std::filesystem::create_directory(folder());
    ::chmod(folder().c_str(), 0777);
    // Mode 0777 lets other users write into the folder, and that is refused rather than tightened.
    EXPECT_EQ(setup_error(std::nullopt), refusal("can be changed by other users"));
}

TEST_F(FallbackFolderTest, FileInTheWayIsRefused) {
    std::ofstream(folder()) << "x";
    EXPECT_EQ(setup_error(std::nullopt), refusal("is not a folder"));
}

TEST_F(FallbackFolderTest, FolderOfAnotherUserIsRefused) {
    // Handing a folder to another owner needs root, so the test skips unless the effective user id
    // is 0.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to give a folder to another user";
    }
    std::filesystem::create_directory(folder());
    ::chmod(folder().c_str(), 0700);
    ASSERT_EQ(::chown(folder().c_str(), 4242, 4242), 0);
    EXPECT_EQ(setup_error(std::nullopt), refusal("belongs to another user"));
}

}  // namespace
}  // namespace qm::storage
