// Groups and pins through the dispatcher: trimmed names, byte order, renaming and deleting in the table and the
// map together, and the table written before the map.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "connection_test_support.hpp"

namespace qm::app {
namespace {

using testing::ConnectionFixture;
using testing::Rows;

// The group of every connection, in the table and in the map.
struct Groups {
    // The (id, group) rows of the connections table, sorted by id.
    Rows table;
    // The map's group for each id, in the same order as table.
    std::vector<std::string> map;
    bool operator==(const Groups&) const = default;
};
// Prints both sides so a failed EXPECT_EQ shows the table and the map apart.
std::ostream& operator<<(std::ostream& out, const Groups& groups) {
    out << "table:";
    for (const auto& row : groups.table) out << " [" << row[0] << "=" << row[1] << "]";
    out << " map:";
    for (const auto& group : groups.map) out << " [" << group << "]";
    return out;
}

// Looks up each table id in the map, so every connection must exist in both, as add_connection
// puts it.
Groups connection_groups(ConnectionFixture& fixture) {
    Groups groups{fixture.query("SELECT id, \"group\" FROM connections ORDER BY id"), {}};
    for (const auto& row : groups.table) groups.map.push_back(fixture.state().connections().get(row[0])->group);
    return groups;
}

// Builds the state expected when table and map agree: each pair goes into both.
Groups expected_groups(const std::vector<std::pair<std::string, std::string>>& id_and_group) {
    Groups groups;
    for (const auto& [id, group] : id_and_group) {
        groups.table.push_back({id, group});
        groups.map.push_back(group);
    }
    return groups;
}

// The cases run in order on one fixture. Trimming removes Unicode white space such as no-break,
// ideographic and line separator, but not the zero width space. A name equal to an existing one
// after trimming is accepted without a second row. A failure answers its error text as the value.
TEST(GroupCommands, CreateGroupStoresTrimmedNamesAndListGroupsAnswersInByteOrder) {
    struct Case {
        std::string name;
        std::string failure;  // empty: accepted
    };
    const Case cases[] = {
        {" \tLine 1\n ", ""},
        {"\u00a0\u3000Line 2\u2028\u205f", ""},  // no-break, ideographic, line separator, math space
        {"\u200bLine 3\u200b", ""},              // zero width space is no white space: kept
        {"B  inner  blanks", ""},
        {"a", ""},
        {"\xc3\x84rger", ""},  // a name beginning with a non-ASCII letter
        {"Z", ""},
        {"Line 1", ""},  // exists already: no error, no second row
        {"", "group name cannot be empty"},
        {" \t\r\n\v\f", "group name cannot be empty"},
        {"\u0085\u1680\u2000\u200a\u2029\u202f\u3000", "group name cannot be empty"},
    };
    ConnectionFixture fixture;
    for (const Case& test : cases) {
        const auto answer = fixture.call("create_group", Json{{"name", test.name}});
        if (test.failure.empty()) {
            // A success answers a null value.
            EXPECT_TRUE(answer.ok && answer.value.is_null()) << test.name << ": " << answer.value;
        } else {
            EXPECT_EQ(answer.value, Json(test.failure)) << test.name;
        }
    }
    const auto listed = fixture.call("list_groups");
    EXPECT_EQ(listed.value,
              Json({"B  inner  blanks", "Line 1", "Line 2", "Z", "a", "\xc3\x84rger", "\u200bLine 3\u200b"}));
}

// An empty groups table must list as the JSON text "[]".
TEST(GroupCommands, ListGroupsOfAnEmptyTableIsAnEmptyList) {
    ConnectionFixture fixture;
    const auto answer = fixture.call("list_groups");
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(to_json_text(answer.value), "[]");
}

class GroupedConnections : public ::testing::Test {
protected:
    // c3's trailing blank and c2's padded group check exact matching of old names. c4's group has
    // no row in groups.
    void SetUp() override {
        // Raw SQL keeps the blanks of ' padded ', which create_group would trim.
        fixture.execute("INSERT INTO groups (name) VALUES ('Line 1'), (' padded '), ('Line 2')");
        fixture.add_connection("c1", "Line 1");
        fixture.add_connection("c2", " padded ");
        fixture.add_connection("c3", "Line 1 ");
        fixture.add_connection("c4", "orphan");  // a group text with no row in groups
    }
    Rows group_rows() { return fixture.query("SELECT name FROM groups ORDER BY name"); }

    ConnectionFixture fixture;
};

TEST_F(GroupedConnections, RenameTrimsTheNewNameAndMatchesTheOldNameExactly) {
    auto answer = fixture.call("rename_group", Json{{"oldName", "Line 1"}, {"newName", "\u3000Line A "}});
    EXPECT_TRUE(answer.ok && answer.value.is_null()) << answer.value;
    // The old name is used as received, blanks and all; " padded" without its trailing blank matches nothing.
    answer = fixture.call("rename_group", Json{{"oldName", " padded "}, {"newName", "Line B"}});
    EXPECT_TRUE(answer.ok);
    // A rename that matches nothing still answers ok, and "Line X" never appears below, so no row
    // was created.
    answer = fixture.call("rename_group", Json{{"oldName", " padded"}, {"newName", "Line X"}});
    EXPECT_TRUE(answer.ok);
    // A group text that only connections carry moves all the same; no row is made for it.
    answer = fixture.call("rename_group", Json{{"oldName", "orphan"}, {"newName", "Line C"}});
    EXPECT_TRUE(answer.ok);

    EXPECT_EQ(group_rows(), (Rows{{"Line 2"}, {"Line A"}, {"Line B"}}));
    EXPECT_EQ(connection_groups(fixture),
              expected_groups({{"c1", "Line A"}, {"c2", "Line B"}, {"c3", "Line 1 "}, {"c4", "Line C"}}));
}

TEST_F(GroupedConnections, RenameFailuresChangeNothing) {
    const std::pair<Json, std::string> cases[] = {
        {Json{{"oldName", "Line 1"}, {"newName", "Line 2"}}, "UNIQUE constraint failed: groups.name"},
        {Json{{"oldName", "Line 1"}, {"newName", " \u00a0"}}, "group name cannot be empty"},
    };
    for (const auto& [payload, failure] : cases) {
        EXPECT_EQ(fixture.call("rename_group", payload).value, Json(failure)) << payload;
    }
    // ' padded ' sorts first because a blank (0x20) is below 'L'. Both table and map are exactly
    // as set up.
    EXPECT_EQ(group_rows(), (Rows{{" padded "}, {"Line 1"}, {"Line 2"}}));
    EXPECT_EQ(connection_groups(fixture),
              expected_groups({{"c1", "Line 1"}, {"c2", " padded "}, {"c3", "Line 1 "}, {"c4", "orphan"}}));
}

TEST_F(GroupedConnections, DeleteTakesTheConnectionsOutOfTheGroupAndKeepsThem) {
    auto answer = fixture.call("delete_group", Json{{"name", "Line 1"}});
    EXPECT_TRUE(answer.ok && answer.value.is_null()) << answer.value;
    // Not trimmed: " padded" is neither the row nor c2's group, " padded " is both.
    EXPECT_TRUE(fixture.call("delete_group", Json{{"name", " padded"}}).ok);
    EXPECT_EQ(group_rows(), (Rows{{" padded "}, {"Line 2"}}));
    EXPECT_TRUE(fixture.call("delete_group", Json{{"name", " padded "}}).ok);
    // Not a group: replies null, and its connections lose the group all the same.
    EXPECT_TRUE(fixture.call("delete_group", Json{{"name", "orphan"}}).ok);

    EXPECT_EQ(group_rows(), (Rows{{"Line 2"}}));
    EXPECT_EQ(connection_groups(fixture), expected_groups({{"c1", ""}, {"c2", ""}, {"c3", "Line 1 "}, {"c4", ""}}));
}

// The group row and the connections' group text change together or not at all; memory follows only a success.
TEST_F(GroupedConnections, WhenTheConnectionsCannotBeWrittenTheGroupRowStaysToo) {
    // The triggers block writes to connections only, so the groups table could still change. Its
    // unchanged rows show that the group change is undone together with the failed connection
    // update.
    fixture.refuse_writes("connections", "connections are read-only");
    EXPECT_EQ(fixture.call("rename_group", Json{{"oldName", "Line 1"}, {"newName", "Line A"}}).value,
              Json("connections are read-only"));
    EXPECT_EQ(fixture.call("delete_group", Json{{"name", "Line 1"}}).value, Json("connections are read-only"));

    // Neither rename nor delete left a trace in the table or in memory.
    EXPECT_EQ(group_rows(), (Rows{{" padded "}, {"Line 1"}, {"Line 2"}}));
    EXPECT_EQ(connection_groups(fixture),
              expected_groups({{"c1", "Line 1"}, {"c2", " padded "}, {"c3", "Line 1 "}, {"c4", "orphan"}}));
}

TEST_F(GroupedConnections, SetConnectionGroupTrimsAndNeedsNoGroupRow) {
    // The cases run in order on c1. The group is trimmed, any text is accepted without a groups
    // row, and an all-blank group becomes empty instead of failing, unlike create_group.
    const std::pair<std::string, std::string> cases[] = {
        {"\u2003Line 2\t", "Line 2"},
        {"not a group", "not a group"},
        {" \u3000 ", ""},
    };
    for (const auto& [sent, stored] : cases) {
        const auto answer = fixture.call("set_connection_group", Json{{"connId", "c1"}, {"group", sent}});
        ASSERT_TRUE(answer.ok) << answer.value;
        // The answer's group is the value stored after trimming.
        EXPECT_EQ(answer.value["group"], stored);
        EXPECT_EQ(connection_groups(fixture),
                  expected_groups({{"c1", stored}, {"c2", " padded "}, {"c3", "Line 1 "}, {"c4", "orphan"}}));
    }
    // set_connection_group never touches the groups table.
    EXPECT_EQ(group_rows(), (Rows{{" padded "}, {"Line 1"}, {"Line 2"}}));
}

TEST_F(GroupedConnections, SetConnectionGroupAndPinnedAnswerTheWholeRow) {
    // The password is set in the map only. has_password true in the answers shows each row is
    // built from the map entry.
    fixture.state().connections().update_entry("c2", [](state::ConnectionEntry& entry) { entry.password = "x"; });
    auto answer = fixture.call("set_connection_group", Json{{"connId", "c2"}, {"group", " Line 2 "}});
    EXPECT_EQ(to_json_text(answer.value),
              R"({"id":"c2","name":"Press c2","group":"Line 2","url":"opc.tcp://127.0.0.1:4840","endpoint_url":"",)"
              R"("security_policy":"","security_mode":"","username":"","has_password":true,"status":"disconnected",)"
              R"("connected":false,"pinned":false})");
    // The pin answer still carries the group set by the previous call.
    answer = fixture.call("set_connection_pinned", Json{{"connId", "c2"}, {"pinned", true}});
    EXPECT_EQ(to_json_text(answer.value),
              R"({"id":"c2","name":"Press c2","group":"Line 2","url":"opc.tcp://127.0.0.1:4840","endpoint_url":"",)"
              R"("security_policy":"","security_mode":"","username":"","has_password":true,"status":"disconnected",)"
              R"("connected":false,"pinned":true})");
}

TEST_F(GroupedConnections, ThePinIsStoredAndLoadedAtTheNextStart) {
    // c2 is pinned and then unpinned, so a false value must be written too.
    const std::pair<std::string, bool> changes[] = {{"c1", true}, {"c2", true}, {"c2", false}};
    for (const auto& [id, pinned] : changes) {
        const auto answer = fixture.call("set_connection_pinned", Json{{"connId", id}, {"pinned", pinned}});
        EXPECT_EQ(answer.value["pinned"], pinned);
        EXPECT_EQ(fixture.state().connections().get(id)->pinned, pinned);
    }
    // The table holds pins as 1 or 0.
    EXPECT_EQ(fixture.query("SELECT id, pinned FROM connections ORDER BY id"),
              (Rows{{"c1", "1"}, {"c2", "0"}, {"c3", "0"}, {"c4", "0"}}));
    // A second state loaded from the same folder reads the pins back from the file.
    // setup_app_state takes the folder, hence parent_path.
    const auto restarted = storage::setup_app_state(fixture.database_file().parent_path());
    EXPECT_TRUE(restarted->connections().get("c1")->pinned);
    EXPECT_FALSE(restarted->connections().get("c2")->pinned);
}

TEST_F(GroupedConnections, GroupAndPinOfAnUnknownConnectionFail) {
    // The error text quotes the unknown id.
    EXPECT_EQ(fixture.call("set_connection_group", Json{{"connId", "nope"}, {"group", "Line 2"}}).value,
              Json("connection 'nope' not found"));
    EXPECT_EQ(fixture.call("set_connection_pinned", Json{{"connId", "nope"}, {"pinned", true}}).value,
              Json("connection 'nope' not found"));
}

// The table is written first; when it refuses, the map keeps the old values.
TEST_F(GroupedConnections, AFailedStatementLeavesTheMapAlone) {
    // Every insert and update of connections fails with this text, which each answer returns as
    // its value.
    fixture.refuse_writes("connections", "disk I/O error");
    EXPECT_EQ(fixture.call("set_connection_group", Json{{"connId", "c1"}, {"group", "Line 2"}}).value,
              Json("disk I/O error"));
    EXPECT_EQ(fixture.call("set_connection_pinned", Json{{"connId", "c1"}, {"pinned", true}}).value,
              Json("disk I/O error"));
    const auto entry = fixture.state().connections().get("c1");
    EXPECT_EQ(entry->group, "Line 1");
    EXPECT_FALSE(entry->pinned);
}

}  // namespace
}  // namespace qm::app
