// The statements on table connections: every field reaches its own column and comes back from it.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "storage/connection_store.hpp"
#include "storage/setup.hpp"
#include "test_support.hpp"

namespace qm::state {
// Lets googletest print a record in failure messages as name=value pairs, walking the fields
// listed by ConnectionRecord::fields().
void PrintTo(const ConnectionRecord& record, std::ostream* out) {
    for_each_field(record, ConnectionRecord::fields(),
                   [&](std::string_view name, const auto& value) { *out << name << '=' << value << ' '; });
}
}  // namespace qm::state

namespace qm::storage {
namespace {

using testing::Rows;
using testing::TempDir;

// Every field a value no other field has, so that two swapped columns show.
state::ConnectionRecord distinct(std::string id, const std::string& tag, bool pinned) {
    // Tag "1" gives "name 1", "group 1" and so on; pinned is the only field that cannot carry the
    // tag.
    return {std::move(id),   "name " + tag, "group " + tag, "url " + tag,      "endpoint " + tag,
            "policy " + tag, "mode " + tag, "user " + tag,  "password " + tag, pinned};
}

TEST(ConnectionStoreTest, SaveWritesEveryFieldToItsColumnAndRewritesAllButIdAndCreation) {
    TempDir temp;
    // setup_app_state creates the database as quillmarden.db in the folder, and the test reads it
    // back directly with its own SQL.
    const auto state = setup_app_state(temp.path());
    const auto file = temp.path() / "quillmarden.db";
    // group is quoted because it is an SQL keyword.
    const std::string columns =
        "SELECT id, name, \"group\", url, endpoint_url, security_policy, security_mode, username, password, pinned "
        "FROM connections ORDER BY id";

    state->with_db([](Database& db) {
        save_connection(db, distinct("c1", "1", true));
        save_connection(db, distinct("c2", "2", false));
    });
    // pinned is stored as 1 or 0.
    EXPECT_EQ(
        testing::query(file, columns),
        (Rows{{"c1", "name 1", "group 1", "url 1", "endpoint 1", "policy 1", "mode 1", "user 1", "password 1", "1"},
              {"c2", "name 2", "group 2", "url 2", "endpoint 2", "policy 2", "mode 2", "user 2", "password 2", "0"}}));
    // Give created_at a known value so the next save can be seen to leave it alone.
    testing::exec_sql(file, "UPDATE connections SET created_at = 'first'");

    // Saving an existing id rewrites every other field, including pinned back to 0.
    state->with_db([](Database& db) { save_connection(db, distinct("c1", "3", false)); });
    EXPECT_EQ(
        testing::query(file, columns + " LIMIT 1"),
        (Rows{{"c1", "name 3", "group 3", "url 3", "endpoint 3", "policy 3", "mode 3", "user 3", "password 3", "0"}}));
    EXPECT_EQ(testing::query(file, "SELECT created_at FROM connections ORDER BY id"), (Rows{{"first"}, {"first"}}));

    const auto loaded = state->with_db([](Database& db) { return load_connection_records(db); });
    // Loading returns c1 then c2, matching the rewritten record and the untouched one.
    EXPECT_EQ(loaded, (std::vector{distinct("c1", "3", false), distinct("c2", "2", false)}));

    // Deleting c1 removes only its own row.
    state->with_db([](Database& db) { delete_connection(db, "c1"); });
    EXPECT_EQ(testing::query(file, "SELECT id FROM connections"), (Rows{{"c2"}}));
}

}  // namespace
}  // namespace qm::storage
