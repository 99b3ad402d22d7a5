// The monitor and saved-node commands and the monitored flag through the real dispatcher on a temporary
// database, without a server: texts, the "default" monitor, failed writes that are replied and leave the maps
// as they were, and the "data-change" event built from a value.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "command_fixture.hpp"
#include "commands/monitor/data_change_event.hpp"
#include "commands/monitor/polling_task.hpp"
#include "commands/monitor/subscription_monitoring.hpp"
#include "opcua/generated/status_codes.hpp"
#include "base/replaceable_event.hpp"
#include "storage/uuid.hpp"

namespace qm::commands {
namespace {

// Builds the save_node payload for a node id: the browse name is the node id behind "2:", the
// display name is the node id itself, and the data type is always "Int32"; an empty monitor id is
// passed on as it is.
Json save_arguments(const std::string& connection, const std::string& node, const std::string& monitor = "") {
    return {{"connId", connection},      {"monitorId", monitor}, {"nodeId", node},
            {"browseName", "2:" + node}, {"displayName", node},  {"dataType", "Int32"}};
}

// gtest constructs the fixture anew for each TEST_F, so every test starts with its own
// CommandFixture and nothing saved by an earlier test.
class MonitorCommands : public ::testing::Test {
protected:
    // A stored, disconnected connection named "Press {id}".
    void add_connection(const std::string& id) {
        // The connection goes both into the connections table and into the in-memory map: commands
        // look it up in the map, while rows that reference it need the table row, as the FOREIGN
        // KEY case further down shows.
        fixture.execute("INSERT INTO connections (id, name, url, created_at) VALUES ('" + id + "', 'Press " + id +
                        "', 'opc.tcp://127.0.0.1:4840', datetime('now'))");
        state::ConnectionRecord record;
        record.id = id;
        record.name = "Press " + id;
        record.url = "opc.tcp://127.0.0.1:4840";
        // The entry is made from the record alone, with no session, which is why subscription-mode
        // start_monitoring below replies "is not connected".
        fixture.state->connections().insert(id, state::ConnectionEntry::from_record(record));
    }

    // A failed expectation is recorded but does not stop the test; the reply value is returned
    // either way so the test can go on checking.
    Json ok(const std::string& command, Json payload) {
        const testing::Answer answer = fixture.call(command, std::move(payload));
        EXPECT_TRUE(answer.ok) << command << ": " << answer.value.dump();
        return answer.value;
    }
    std::string failure(const std::string& command, Json payload) {
        const testing::Answer answer = fixture.call(command, std::move(payload));
        EXPECT_FALSE(answer.ok) << command << " succeeded: " << answer.value.dump();
        // A string reply is returned as its text, so it can be compared with the expected message;
        // any other JSON is dumped, so a mismatch still prints readably.
        return answer.value.is_string() ? answer.value.get<std::string>() : answer.value.dump();
    }
    Json save(const std::string& connection, const std::string& node, const std::string& monitor = "") {
        return ok("save_node", save_arguments(connection, node, monitor));
    }
    // Copies the current settings, changes only the monitor mode and stores them straight in the
    // state, without going through a command.
    void use_polling() {
        state::ConnectionSettings settings = fixture.state->settings();
        settings.monitor_mode = state::MonitorMode::polling;
        fixture.state->set_settings(settings);
    }
    void make_database_read_only() { fixture.execute("PRAGMA query_only = ON"); }

    testing::CommandFixture fixture;
};

TEST_F(MonitorCommands, CreateMonitorTrimsAndRefusesBlankDuplicateAndUnknown) {
    add_connection("a");
    add_connection("b");
    // The name is wrapped in a tab, an ideographic space, a no-break space and a newline; the
    // expectations below show all of them are trimmed, not just ASCII blanks.
    const Json created = ok("create_monitor", {{"connId", "a"}, {"name", " \t\u3000Line 1\u00a0\n"}});
    EXPECT_EQ(created["name"], "Line 1");
    EXPECT_EQ(created["connection_id"], "a");
    // 36 characters is the length of a UUID in its hyphenated text form.
    EXPECT_EQ(created["id"].get<std::string>().size(), 36u);
    EXPECT_EQ(fixture.rows("SELECT name FROM monitors"), (std::vector<std::vector<std::string>>{{"Line 1"}}));

    EXPECT_EQ(failure("create_monitor", {{"connId", "a"}, {"name", "\u2003Line 1 "}}),
              "a monitor named 'Line 1' already exists for this connection");
    // The blank name is refused even though the connection does not exist, so the name is checked
    // before the connection lookup.
    EXPECT_EQ(failure("create_monitor", {{"connId", "nowhere"}, {"name", " \t "}}), "monitor name cannot be empty");
    EXPECT_EQ(failure("create_monitor", {{"connId", "nowhere"}, {"name", "x"}}), "connection 'nowhere' not found");
    ok("create_monitor", {{"connId", "a"}, {"name", "line 1"}});
    ok("create_monitor", {{"connId", "b"}, {"name", "Line 1"}});
    EXPECT_EQ(ok("list_monitors", Json::object()).size(), 3u);
}

TEST_F(MonitorCommands, SaveNodeMakesOneDefaultMonitorAndFindsSavedNodesAgain) {
    add_connection("a");
    add_connection("b");
    EXPECT_EQ(ok("list_saved_nodes", Json::object()), Json::array());
    // An unknown monitor id does not fail the save: a monitor named "default" is created for the
    // connection and the node goes into it.
    const Json first = save("a", "ns=2;s=Tank1", "no-such-monitor");
    EXPECT_EQ(first["monitored"], false);
    const Json monitors = ok("list_monitors", Json::object());
    ASSERT_EQ(monitors.size(), 1u);
    EXPECT_EQ(monitors[0]["name"], "default");
    EXPECT_EQ(first["monitor_id"], monitors[0]["id"]);

    // Again, even asking for another monitor: the same record, unchanged.
    const Json other = ok("create_monitor", {{"connId", "a"}, {"name", "other"}});
    // The same node on the same connection is found again and returned as it was; the monitor id
    // asked for is ignored.
    EXPECT_EQ(save("a", "ns=2;s=Tank1", other["id"]), first);
    // A monitor of another connection is not taken; the same node on connection b is another saved node.
    const Json on_b = save("b", "ns=2;s=Tank1", other["id"]);
    EXPECT_NE(on_b["id"], first["id"]);
    // The monitor of connection a is not used for b, so b's node lands in another monitor.
    EXPECT_NE(on_b["monitor_id"], other["id"]);
    // Exactly two rows: the repeated save on a added none.
    EXPECT_EQ(fixture.rows("SELECT CAST(count(*) AS TEXT) FROM saved_nodes"),
              (std::vector<std::vector<std::string>>{{"2"}}));
}

TEST_F(MonitorCommands, ListSavedNodesKeepsTheOrderOfSaving) {
    add_connection("a");
    add_connection("b");
    const Json monitor = ok("create_monitor", {{"connId", "a"}, {"name", "m"}});
    // Enough nodes that the map's shards and buckets hold them in another order.
    std::vector<Json> saved_ids;
    // Every third node goes to b, so the saved order interleaves the two connections and a listing
    // grouped by connection would fail.
    for (int index = 0; index < 40; ++index) {
        const std::string connection = index % 3 == 0 ? "b" : "a";
        saved_ids.push_back(save(connection, "ns=2;i=" + std::to_string(index), monitor["id"])["id"]);
    }
    const auto listed_ids = [&] {
        std::vector<Json> ids;
        for (const Json& node : ok("list_saved_nodes", Json::object())) ids.push_back(node["id"]);
        return ids;
    };
    EXPECT_EQ(listed_ids(), saved_ids);
    // A removed node leaves the others in place; one saved later goes last.
    ok("remove_saved_node", {{"id", saved_ids[5]}});
    saved_ids.erase(saved_ids.begin() + 5);
    saved_ids.push_back(save("a", "ns=2;s=Last")["id"]);
    EXPECT_EQ(listed_ids(), saved_ids);
}

TEST_F(MonitorCommands, DeleteMonitorTakesItsNodesAlong) {
    add_connection("a");
    const Json monitor = ok("create_monitor", {{"connId", "a"}, {"name", "m"}});
    const Json node = save("a", "ns=2;s=Tank1", monitor["id"]);
    // delete_monitor replies null, and the monitor's saved nodes go with it, from the map and from
    // the table alike.
    EXPECT_EQ(ok("delete_monitor", {{"id", monitor["id"]}}), nullptr);
    EXPECT_EQ(ok("list_monitors", Json::object()), Json::array());
    EXPECT_EQ(ok("list_saved_nodes", Json::object()), Json::array());
    EXPECT_TRUE(fixture.rows("SELECT id FROM saved_nodes").empty());
    // Deleting a monitor that does not exist, or removing a node already gone with its monitor,
    // still succeeds with null.
    EXPECT_EQ(ok("delete_monitor", {{"id", "no-such-monitor"}}), nullptr);
    EXPECT_EQ(ok("remove_saved_node", {{"id", node["id"]}}), nullptr);
}

TEST_F(MonitorCommands, MonitoringTextsWithoutASession) {
    add_connection("a");
    const Json node = save("a", "ns=2;s=Tank1");
    // An unknown saved node id gives the same text for both start and stop.
    EXPECT_EQ(failure("start_monitoring", {{"id", "gone"}}), "saved node 'gone' not found");
    EXPECT_EQ(failure("stop_monitoring", {{"id", "gone"}}), "saved node 'gone' not found");
    // Subscription mode needs the session; the flag stays false.
    EXPECT_EQ(failure("start_monitoring", {{"id", node["id"]}}), "connection 'Press a' is not connected");
    EXPECT_EQ(fixture.state->saved_nodes().get(node["id"])->monitored, false);
    // Stopping a node that was never monitored succeeds and still replies false.
    EXPECT_EQ(ok("stop_monitoring", {{"id", node["id"]}})["monitored"], false);

    // Polling mode: flagged at once; the polling task ends by itself for lack of a session.
    use_polling();
    // In polling mode the flag is set and written to the row at once, without a session.
    EXPECT_EQ(ok("start_monitoring", {{"id", node["id"]}})["monitored"], true);
    EXPECT_EQ(fixture.rows("SELECT CAST(monitored AS TEXT) FROM saved_nodes"),
              (std::vector<std::vector<std::string>>{{"1"}}));
    EXPECT_EQ(ok("stop_monitoring", {{"id", node["id"]}})["monitored"], false);
    EXPECT_EQ(fixture.rows("SELECT CAST(monitored AS TEXT) FROM saved_nodes"),
              (std::vector<std::vector<std::string>>{{"0"}}));
}

// Every failed write is the reply, and the maps stay as they were before the call.
TEST_F(MonitorCommands, FailedWritesAreRepliedAndChangeNoMap) {
    add_connection("a");
    use_polling();
    const Json monitor = ok("create_monitor", {{"connId", "a"}, {"name", "m"}});
    const Json kept = save("a", "ns=2;s=Kept", monitor["id"]);
    const Json flagged = save("a", "ns=2;s=Flagged", monitor["id"]);
    ok("start_monitoring", {{"id", flagged["id"]}});
    // Snapshots of both maps are taken before the database turns read-only; every case below is
    // compared with this same state, so one case that changed a map would also show up in the
    // cases after it.
    const auto monitors_before = fixture.state->monitors().snapshot();
    const auto nodes_before = fixture.state->saved_nodes().snapshot();
    // Snapshot order depends on how the map stores its entries, so both sides are sorted by key
    // before comparing.
    const auto sorted = [](auto entries) {
        std::sort(entries.begin(), entries.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
        return entries;
    };

    make_database_read_only();
    const std::string kReadOnly = "attempt to write a readonly database";
    const struct {
        std::string command;
        Json arguments;
        std::string reply;
    } cases[] = {
        {"create_monitor", {{"connId", "a"}, {"name", "new"}}, kReadOnly},
        {"delete_monitor", {{"id", monitor["id"]}}, kReadOnly},
        {"save_node", save_arguments("a", "ns=2;s=New"), kReadOnly},
        {"remove_saved_node", {{"id", kept["id"]}}, kReadOnly},
        {"start_monitoring", {{"id", kept["id"]}}, kReadOnly},
        {"stop_monitoring", {{"id", flagged["id"]}}, kReadOnly},
    };
    for (const auto& c : cases) {
        // Each failure must be exactly the database's message, and both maps must still equal the
        // snapshots taken before any write was tried.
        EXPECT_EQ(failure(c.command, c.arguments), c.reply) << c.command;
        EXPECT_EQ(sorted(fixture.state->monitors().snapshot()), sorted(monitors_before)) << c.command;
        EXPECT_EQ(sorted(fixture.state->saved_nodes().snapshot()), sorted(nodes_before)) << c.command;
    }
}

TEST_F(MonitorCommands, SaveNodeForAnUnknownConnectionOrOneWithoutARowLeavesNothingBehind) {
    // With an unknown connection the save fails before any "default" monitor is made.
    EXPECT_EQ(failure("save_node", save_arguments("nowhere", "ns=2;s=X")), "connection 'nowhere' not found");
    EXPECT_TRUE(fixture.state->monitors().empty());
    // In the map but without a row: the "default" monitor cannot be written.
    state::ConnectionRecord record;
    record.id = "unsaved";
    fixture.state->connections().insert(record.id, state::ConnectionEntry::from_record(record));
    // Writing the "default" monitor fails without its connection row, and the reply is this
    // duplicate-name text.
    EXPECT_EQ(failure("save_node", save_arguments("unsaved", "ns=2;s=X")),
              "a monitor named 'default' already exists for this connection");
    // With a monitor in the map but no connection row, the saved node's own write fails.
    fixture.state->monitors().insert("m", state::MonitorInfo{"m", "unsaved", "m"});
    EXPECT_EQ(failure("save_node", save_arguments("unsaved", "ns=2;s=X")), "FOREIGN KEY constraint failed");
    // The failed save leaves the one monitor in the map and adds no saved node.
    EXPECT_EQ(fixture.state->monitors().size(), 1u);
    EXPECT_TRUE(fixture.state->saved_nodes().empty());
}

TEST(PollingInterval, NeverBelow100Milliseconds) {
    // Each pair is stored interval and interval slept: anything below 100 ms is raised to 100, so
    // 0 and 50 both give 100, while 101 stays 101.
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {{0, 100}, {50, 100}, {100, 100}, {101, 101}, {1000, 1000}};
    for (const auto& [stored, slept] : cases) EXPECT_EQ(polling_interval_ms(stored), slept) << stored;
}

TEST(DataChangeEvent, FiveKeysInOrder) {
    using opcua::DataValue;
    using opcua::NodeId;
    using opcua::Variant;
    const opcua::DateTime whole = opcua::DateTime::from_unix_seconds(1'767'323'045);  // 2026-01-02T03:04:05Z
    // 1'230'000 ticks show as ".123" in the expected text, so a tick is 100 ns; the whole-second
    // stamp prints with no fraction at all.
    const opcua::DateTime with_millis{whole.ticks + 1'230'000};
    const struct {
        NodeId node;
        DataValue value;
        std::string json;
    } cases[] = {
        {NodeId(2, "Tank1"), DataValue{},
         R"({"connection_id":"c1","node_id":"ns=2;s=Tank1","value":null,"status":"Good","source_timestamp":null})"},
        {NodeId(0, 2258), DataValue{Variant(opcua::Int32(-7)), opcua::StatusCode(0), whole, {}, {}, {}},
         R"({"connection_id":"c1","node_id":"i=2258","value":-7,"status":"Good","source_timestamp":"2026-01-02T03:04:05+00:00"})"},
        {NodeId(2, 5), DataValue{{}, opcua::status::BadNodeIdUnknown, with_millis, {}, {}, {}},
         R"({"connection_id":"c1","node_id":"ns=2;i=5","value":null,"status":"BadNodeIdUnknown","source_timestamp":"2026-01-02T03:04:05.123+00:00"})"},
        {NodeId(2, "Text"), DataValue{Variant(opcua::String("a\"b")), opcua::StatusCode(0x40920000u), {}, {}, {}, {}},
         R"({"connection_id":"c1","node_id":"ns=2;s=Text","value":"a\"b","status":"UncertainInitialValue","source_timestamp":null})"},
    };
    // The dump must match the text exactly, so the order of the five keys is part of what is
    // checked.
    for (const auto& c : cases) EXPECT_EQ(data_change_event("c1", c.node, c.value).dump(), c.json);
}

// The event written straight must be the tree's text byte for byte, and its key the one the shells compute from
// the tree: otherwise a newer value would no longer replace a waiting one of the same node.
TEST(DataChangeEvent, WrittenTextAndKeyMatchTheTree) {
    using namespace opcua;
    const DateTime stamp = DateTime::from_unix_seconds(1'767'323'045);
    Guid guid;
    guid.data1 = 0xDEADBEEF;
    const struct {
        std::string connection_id;
        NodeId node;
        DataValue value;
    } cases[] = {
        {"c1", NodeId(2, "Tank1"), DataValue{}},
        {"c1", NodeId(0, 2258), DataValue{Variant(Int32(-7)), StatusCode(0), stamp, {}, {}, {}}},
        {"c1", NodeId(2, 5), DataValue{{}, status::BadNodeIdUnknown, DateTime{stamp.ticks + 1'230'000}, {}, {}, {}}},
        {"c1", NodeId(2, 5), DataValue{Variant(), StatusCode(0x80000000u | 0x12345u), {}, {}, {}, {}}},
        {"c1", NodeId(2, 5), DataValue{Variant(true), StatusCode(0x40920000u), {}, {}, {}, {}}},
        {"c1", NodeId(2, 5), DataValue{Variant(std::numeric_limits<UInt64>::max()), {}, stamp, {}, {}, {}}},
        {"c1", NodeId(2, 5), DataValue{Variant(std::numeric_limits<Int64>::min()), {}, {}, {}, {}, {}}},
        {"c1", NodeId(2, 5), DataValue{Variant(Float{0.1f}), {}, {}, {}, {}, {}}},
        {"c1", NodeId(2, 5), DataValue{Variant(Double{1.0}), {}, {}, {}, {}, {}}},
        {"c1", NodeId(2, 5), DataValue{Variant(std::numeric_limits<Double>::quiet_NaN()), {}, {}, {}, {}, {}}},
        {"c1", NodeId(2, 5), DataValue{Variant(String{}), {}, {}, {}, {}, {}}},
        {"c1", NodeId(2, 5), DataValue{Variant(String{"a\"b\\c\n\t\x01 Grüße"}), {}, {}, {}, {}, {}}},
        {"c1", NodeId(2, 5), DataValue{Variant(String{"bad \xff\xfe utf-8 \xc3"}), {}, {}, {}, {}, {}}},
        {"c1", NodeId(2, 5), DataValue{Variant(LocalizedText{String{"en"}, String{"Hé"}}), {}, {}, {}, {}, {}}},
        {"c1", NodeId(2, 5), DataValue{Variant(QualifiedName{2, String{"Name"}}), {}, {}, {}, {}, {}}},
        {"c1", NodeId(2, 5), DataValue{Variant(guid), {}, {}, {}, {}, {}}},
        {"c1", NodeId(2, 5), DataValue{Variant(ByteString{{0xFB, 0xFF}}), {}, {}, {}, {}, {}}},
        {"c1", NodeId(2, 5), DataValue{Variant(stamp), {}, {}, {}, {}, {}}},
        {"c1", NodeId(2, 5), DataValue{Variant(NodeId(3, "x\"y")), {}, {}, {}, {}, {}}},
        {"c1", NodeId(2, 5), DataValue{Variant(StatusCode{0x80340000}), {}, {}, {}, {}, {}}},
        {"c1", NodeId(2, 5), DataValue{Variant(std::vector<Double>{0.5, -0.0, 3.0}), {}, stamp, {}, {}, {}}},
        {"c1", NodeId(2, 5),
         DataValue{Variant(std::vector<String>{String{"a"}, String{}, String{"\"q\""}}), {}, {}, {}, {}, {}}},
        {"c1", NodeId(2, 5), DataValue{Variant(std::vector<Boolean>{true, false}), {}, {}, {}, {}, {}}},
        // Key members that need escaping or hold invalid UTF-8.
        {"c\"1\\\n", NodeId(2, "Tank \"1\"\t"), DataValue{Variant(Int32(1)), {}, {}, {}, {}, {}}},
        {"c\xff", NodeId(2, "T\xc3"), DataValue{Variant(Int32(1)), {}, {}, {}, {}, {}}},
        {"", NodeId(1, guid), DataValue{}},
    };
    // The data-change replacement rule alone, so replacement_key computes the key the way the
    // shells do for a "data-change" tree.
    const std::vector<ReplaceableEvent> rules{data_change_replacement()};
    for (const auto& c : cases) {
        const Json tree = data_change_event(c.connection_id, c.node, c.value);
        const DataChangeText written = data_change_text(c.connection_id, c.node, c.value);
        // For odd values such as NaN or invalid UTF-8 the test fixes no particular text; it only
        // requires that the written text and the text of the tree are the same bytes.
        EXPECT_EQ(written.payload.text, to_json_text(tree));
        EXPECT_EQ(std::optional<std::string>(written.key), replacement_key(rules, kDataChangeEvent, tree))
            << written.payload.text;
    }
}

// Keeps the events written as text: name, payload and replacement key.
class TextEvents final : public AppHandle {
public:
    // Live values are expected to go through emit_text only; any call to emit fails the test.
    void emit(const std::string&, const Json&) override { ADD_FAILURE() << "a live value went as a tree"; }
    void emit_text(const std::string& event, JsonText payload, std::optional<std::string> key) override {
        // A missing key is recorded as "(none)", so the comparison at the end of the test tells an
        // absent key apart from a computed one.
        written.push_back({event, std::move(payload.text), key.value_or("(none)")});
    }
    AppIdentity identity() const override { return {}; }
    std::filesystem::path app_data_dir() const override { return {}; }
    void exit(int) override {}

    std::vector<std::vector<std::string>> written;
};

// A subscription's values, each through its item's memo: every event is the one of its own item's node, written
// as data_change_text() writes it, whichever item came first.
TEST(DataChangeEvent, TheSubscriptionCallbackWritesEachItemsOwnEvent) {
    using namespace opcua;
    auto app = std::make_shared<TextEvents>();
    // The callback is bound to this app and to connection "c1", the id the expected events are
    // written with.
    const DataChangeCallback callback = data_change_callback(app, "c1");
    const DateTime stamp = DateTime::from_unix_seconds(1'767'323'045);
    const struct Item {
        ReadValueId read_value_id;
        ItemMemo memo;
    } items[] = {{ReadValueId{NodeId(2, "Tank \"1\""), 13, {}, {}}, {}}, {ReadValueId{NodeId(3, 42), 13, {}, {}}, {}}};
    // The values alternate between the two items (0, 1, 0, 1), so an event written for the wrong
    // item's node would show as a mismatch.
    const std::vector<std::pair<std::size_t, DataValue>> values = {
        {0, DataValue{Variant(Int32(1)), {}, stamp, {}, {}, {}}},
        {1, DataValue{Variant(Double{2.5}), status::UncertainInitialValue, {}, {}, {}, {}}},
        {0, DataValue{Variant(String{"x"}), {}, DateTime{stamp.ticks + 1'230'000}, {}, {}, {}}},
        {1, DataValue{}},
    };
    std::vector<std::vector<std::string>> expected;
    for (const auto& [index, value] : values) {
        // Each call passes the item's own memo, the same memo object for every value of that item.
        callback(items[index].read_value_id, value, items[index].memo);
        // The expected entry comes from data_change_text for the item's node and value, so the
        // callback has to match it byte for byte, key included.
        const DataChangeText text = data_change_text("c1", items[index].read_value_id.node_id, value);
        expected.push_back({kDataChangeEvent, text.payload.text, text.key});
    }
    EXPECT_EQ(app->written, expected);
}

}  // namespace
}  // namespace qm::commands
