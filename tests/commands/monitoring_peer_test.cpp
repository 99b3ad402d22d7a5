// Live monitoring through the real dispatcher against the node-opcua peer (label: integration): the
// "data-change" events, and the requests the server received, read from its request log.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "command_fixture.hpp"
#include "opcua/client_test_support.hpp"
#include "opcua/session.hpp"
#include "support/eventually.hpp"
#include "support/security_policies.hpp"

namespace qm::commands {
namespace {

using namespace std::chrono_literals;

using testing::kPolicyNone;

// The peer's request log: one line per request, "{Type}Request[ {items}]".
class RequestLog {
public:
    explicit RequestLog(std::filesystem::path file) : file_(std::move(file)) {}
    std::vector<std::string> lines() const {
        std::vector<std::string> all;
        std::ifstream in(file_);
        for (std::string line; std::getline(in, line);) all.push_back(line);
        return all;
    }
    std::size_t mark() const { return lines().size(); }
    // The items of the requests of one type after the mark ("{type} {items}" lines), summed.
    std::size_t items_since(std::size_t mark, const std::string& type) const {
        const std::vector<std::string> all = lines();
        std::size_t items = 0;
        for (std::size_t index = std::min(mark, all.size()); index < all.size(); ++index) {
            if (all[index].starts_with(type + " ")) items += std::stoul(all[index].substr(type.size() + 1));
        }
        return items;
    }
    // The lines after the mark that start with `start`.
    std::vector<std::string> lines_since(std::size_t mark, const std::string& start) const {
        std::vector<std::string> found;
        const std::vector<std::string> all = lines();
        for (std::size_t index = std::min(mark, all.size()); index < all.size(); ++index)
            if (all[index].starts_with(start)) found.push_back(all[index]);
        return found;
    }
    // How many lines after the mark are exactly `line`.
    std::size_t count_since(std::size_t mark, const std::string& line) const {
        const std::vector<std::string> all = lines();
        return std::count(all.begin() + std::min(mark, all.size()), all.end(), line);
    }

private:
    std::filesystem::path file_;
};

using testing::eventually;

class MonitoringAgainstPeer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        log_dir_ = std::make_unique<testing::TempDir>("qm-request-log");
        peer_ = std::make_unique<opcua::test::PeerProcess>(
            std::vector<std::string>{"--request-log", (log_dir_->path() / "requests.log").string()});
    }
    static void TearDownTestSuite() {
        peer_.reset();
        log_dir_.reset();
    }
    void TearDown() override {
        for (const std::string& id : fixture.state->connections().keys()) fixture.call("disconnect", {{"connId", id}});
    }

    RequestLog log() const { return RequestLog(log_dir_->path() / "requests.log"); }

    std::string connect() {
        const std::string url = peer_->endpoint_url();
        const testing::Answer answer = fixture.call("connect", {{"name", "Press"},
                                                                {"url", url},
                                                                {"endpointUrl", url},
                                                                {"securityPolicy", kPolicyNone},
                                                                {"username", ""},
                                                                {"password", ""}});
        EXPECT_TRUE(answer.ok) << answer.value;
        return answer.value.value("id", "");
    }
    Json ok(const std::string& command, Json payload) {
        const testing::Answer answer = fixture.call(command, std::move(payload));
        EXPECT_TRUE(answer.ok) << command << ": " << answer.value;
        return answer.value;
    }
    // Saves the node in the monitor and gives the saved node's id.
    std::string save(const std::string& connection, const std::string& monitor, const std::string& node) {
        return ok("save_node", {{"connId", connection},
                                {"monitorId", monitor},
                                {"nodeId", node},
                                {"browseName", ""},
                                {"displayName", ""},
                                {"dataType", "Int32"}})["id"];
    }
    void set_mode(state::MonitorMode mode, std::uint32_t poll_interval_ms = 100) {
        state::ConnectionSettings settings = fixture.state->settings();
        settings.monitor_mode = mode;
        settings.poll_interval_ms = poll_interval_ms;
        ok("set_connection_settings", {{"settings", state::to_json(settings)}});
    }
    // The "data-change" payloads for the node id text so far (after the first `skip` events), of any connection
    // or of the one given.
    std::vector<Json> events_for(const std::string& node, const std::string& connection = "", std::size_t skip = 0) {
        std::vector<Json> found;
        const auto events = fixture.app->events_so_far();
        for (std::size_t index = skip; index < events.size(); ++index) {
            const auto& [name, payload] = events[index];
            if (name == "data-change" && payload.value("node_id", "") == node &&
                (connection.empty() || payload.value("connection_id", "") == connection))
                found.push_back(payload);
        }
        return found;
    }
    // What one connection's monitoring holds: its saved nodes agree with their rows, its monitors with theirs;
    // its monitored items are exactly its flagged nodes, with one item for each in the session and on the server
    // (items created minus items deleted since the log's mark); the flagged nodes deliver, the others of
    // `nodes` do not (one publish brings every item of the subscription that changed: all of them change).
    void expect_consistent(const std::string& connection, std::size_t log_mark, const std::vector<std::string>& nodes) {
        using Rows = std::vector<std::vector<std::string>>;
        Rows saved;
        std::set<std::string> flagged;
        for (const state::SavedNode& node : fixture.state->saved_nodes().values()) {
            if (node.connection_id != connection) continue;
            saved.push_back({node.id, node.monitored ? "1" : "0"});
            if (node.monitored) flagged.insert(node.node_id);
        }
        std::sort(saved.begin(), saved.end());
        EXPECT_EQ(saved, fixture.rows("SELECT id, CAST(monitored AS TEXT) FROM saved_nodes WHERE connection_id = '" +
                                      connection + "' ORDER BY id"));
        Rows monitors;
        for (const state::MonitorInfo& monitor : fixture.state->monitors().values())
            if (monitor.connection_id == connection) monitors.push_back({monitor.id});
        std::sort(monitors.begin(), monitors.end());
        EXPECT_EQ(monitors,
                  fixture.rows("SELECT id FROM monitors WHERE connection_id = '" + connection + "' ORDER BY id"));

        const std::optional<state::ConnectionEntry> entry = fixture.entry(connection);
        ASSERT_TRUE(entry && entry->session);
        const std::vector<std::string> monitored = entry->monitored_items.keys();
        EXPECT_EQ(std::set<std::string>(monitored.begin(), monitored.end()), flagged);
        const std::size_t in_session =
            entry->subscription_id ? entry->session->subscriptions().item_count(*entry->subscription_id) : 0;
        EXPECT_EQ(in_session, flagged.size());
        const RequestLog requests = log();
        EXPECT_EQ(requests.items_since(log_mark, "CreateMonitoredItemsRequest") -
                      requests.items_since(log_mark, "DeleteMonitoredItemsRequest"),
                  flagged.size());

        const std::size_t seen = fixture.app->events_so_far().size();
        for (const std::string& node : flagged)
            EXPECT_TRUE(eventually([&] { return !events_for(node, connection, seen).empty(); })) << node;
        // With nothing flagged no event marks a publish: the test watches for longer than the publishing
        // interval instead, and that silence is what it checks.
        if (flagged.empty()) std::this_thread::sleep_for(1500ms);
        for (const std::string& node : nodes) {
            if (flagged.contains(node)) continue;
            EXPECT_TRUE(events_for(node, connection, seen).empty()) << node;
        }
    }

    static std::unique_ptr<testing::TempDir> log_dir_;
    static std::unique_ptr<opcua::test::PeerProcess> peer_;
    testing::CommandFixture fixture;
};
std::unique_ptr<testing::TempDir> MonitoringAgainstPeer::log_dir_;
std::unique_ptr<opcua::test::PeerProcess> MonitoringAgainstPeer::peer_;

TEST_F(MonitoringAgainstPeer, SubscriptionModeSendsEventsUntilStoppedAndClosesOnDisconnect) {
    const std::string id = connect();
    const std::string monitor = ok("create_monitor", {{"connId", id}, {"name", "line"}})["id"];
    const std::string counter = save(id, monitor, "ns=2;s=Monitoring.Counter");
    const std::string fast = save(id, monitor, "ns=2;s=Monitoring.Fast.0001");
    const std::size_t mark = log().mark();

    EXPECT_EQ(ok("start_monitoring", {{"id", counter}})["monitored"], true);
    EXPECT_EQ(ok("start_monitoring", {{"id", fast}})["monitored"], true);
    EXPECT_EQ(ok("start_monitoring", {{"id", fast}})["monitored"], true);  // nothing sent the second time
    ASSERT_TRUE(eventually([&] { return events_for("ns=2;s=Monitoring.Counter").size() >= 2; }));
    EXPECT_EQ(log().count_since(mark, "CreateSubscriptionRequest"), 1u);
    EXPECT_EQ(log().count_since(mark, "CreateMonitoredItemsRequest 1"), 2u);

    const Json event = events_for("ns=2;s=Monitoring.Counter").back();
    std::vector<std::string> keys;
    for (const auto& [key, value] : event.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"connection_id", "node_id", "value", "status", "source_timestamp"}));
    EXPECT_EQ(event["connection_id"], id);
    EXPECT_TRUE(event["value"].is_number_integer());
    EXPECT_EQ(event["status"], "Good");
    EXPECT_TRUE(event["source_timestamp"].is_string());

    // Stopped: one DeleteMonitoredItems, and no value of the node after the reply.
    EXPECT_EQ(ok("stop_monitoring", {{"id", counter}})["monitored"], false);
    const std::size_t after_stop = events_for("ns=2;s=Monitoring.Counter").size();
    EXPECT_EQ(log().count_since(mark, "DeleteMonitoredItemsRequest 1"), 1u);
    const std::size_t fast_seen = events_for("ns=2;s=Monitoring.Fast.0001").size();
    ASSERT_TRUE(eventually([&] { return events_for("ns=2;s=Monitoring.Fast.0001").size() >= fast_seen + 2; }));
    EXPECT_EQ(events_for("ns=2;s=Monitoring.Counter").size(), after_stop);

    // Disconnected: the item and the subscription are deleted, and nothing arrives afterwards.
    ok("disconnect", {{"connId", id}});
    EXPECT_EQ(log().count_since(mark, "DeleteMonitoredItemsRequest 1"), 2u);
    EXPECT_EQ(log().count_since(mark, "DeleteSubscriptionsRequest"), 1u);
    const std::size_t after_disconnect = fixture.app->events_so_far().size();
    std::this_thread::sleep_for(1500ms);  // the silence under test: longer than the publishing interval
    EXPECT_EQ(fixture.app->events_so_far().size(), after_disconnect);
}

TEST_F(MonitoringAgainstPeer, RejectedItemIsNotMonitoredAndConcurrentFirstStartsMakeOneSubscription) {
    const std::string id = connect();
    const std::string missing = save(id, "", "ns=2;s=Monitoring.NoSuchNode");
    const testing::Answer refused = fixture.call("start_monitoring", {{"id", missing}});
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.value, "BadNodeIdUnknown: the server refused to monitor node 'ns=2;s=Monitoring.NoSuchNode'");
    EXPECT_EQ(fixture.state->saved_nodes().get(missing)->monitored, false);
    EXPECT_EQ(fixture.rows("SELECT CAST(monitored AS TEXT) FROM saved_nodes WHERE id = '" + missing + "'"),
              (std::vector<std::vector<std::string>>{{"0"}}));
    ok("remove_saved_node", {{"id", missing}});
    ok("disconnect", {{"connId", id}});
    ok("reconnect", {{"connId", id}});

    const std::size_t mark = log().mark();
    std::vector<std::shared_ptr<testing::RecordingResponder>> calls;
    for (int index = 0; index < 6; ++index) {
        char node[40];
        std::snprintf(node, sizeof node, "ns=2;s=Monitoring.Fast.%04d", 100 + index);
        calls.push_back(fixture.start("start_monitoring", {{"id", save(id, "", node)}}));
    }
    for (const auto& call : calls) {
        const auto answer = call->wait(std::chrono::seconds(60));
        ASSERT_TRUE(answer && answer->ok) << (answer ? answer->value.dump() : "no answer");
    }
    EXPECT_EQ(log().count_since(mark, "CreateSubscriptionRequest"), 1u);
    EXPECT_EQ(log().count_since(mark, "CreateMonitoredItemsRequest 1"), 6u);
}

// Two monitoring commands sent at once, on a node saved in a monitor of a connection of its own: whichever runs
// first, the maps, the tables, the session, the server and the events agree afterwards.
TEST_F(MonitoringAgainstPeer, MonitoringCommandsSentAtOnceLeaveOneConsistentState) {
    const std::string kNode = "ns=2;s=Monitoring.Fast.0200";
    const std::string kNewNode = "ns=2;s=Monitoring.Fast.0201";
    enum class On { node, monitor, new_node };
    struct Call {
        std::string command;
        On on;
    };
    const struct {
        bool monitored;  // the node, before the two calls
        Call first;
        Call second;
    } races[] = {
        {false, {"start_monitoring", On::node}, {"start_monitoring", On::node}},
        {true, {"stop_monitoring", On::node}, {"start_monitoring", On::node}},
        {false, {"start_monitoring", On::node}, {"stop_monitoring", On::node}},
        {false, {"remove_saved_node", On::node}, {"start_monitoring", On::node}},
        {false, {"delete_monitor", On::monitor}, {"start_monitoring", On::node}},
        {true, {"delete_monitor", On::monitor}, {"save_node", On::new_node}},
    };
    for (const auto& race : races) {
        SCOPED_TRACE(race.first.command + " + " + race.second.command + (race.monitored ? ", monitored" : ""));
        const std::size_t mark = log().mark();
        const std::string id = connect();
        const std::string monitor = ok("create_monitor", {{"connId", id}, {"name", "line"}})["id"];
        const std::string node = save(id, monitor, kNode);
        if (race.monitored) ok("start_monitoring", {{"id", node}});
        const auto arguments = [&](On on) -> Json {
            if (on == On::node) return {{"id", node}};
            if (on == On::monitor) return {{"id", monitor}};
            return {{"connId", id},     {"monitorId", monitor}, {"nodeId", kNewNode},
                    {"browseName", ""}, {"displayName", ""},    {"dataType", "Int32"}};
        };
        const auto first = fixture.start(race.first.command, arguments(race.first.on));
        const auto second = fixture.start(race.second.command, arguments(race.second.on));
        ASSERT_TRUE(first->wait(std::chrono::seconds(60)));
        ASSERT_TRUE(second->wait(std::chrono::seconds(60)));
        expect_consistent(id, mark, {kNode, kNewNode});
        ok("disconnect", {{"connId", id}});
    }
}

TEST_F(MonitoringAgainstPeer, ReconnectStartsOneSubscriptionForTheFlaggedNodesOfAllMonitors) {
    const std::string id = connect();
    const std::string first = ok("create_monitor", {{"connId", id}, {"name", "first"}})["id"];
    const std::string second = ok("create_monitor", {{"connId", id}, {"name", "second"}})["id"];
    ok("start_monitoring", {{"id", save(id, first, "ns=2;s=Monitoring.Fast.0010")}});
    ok("start_monitoring", {{"id", save(id, second, "ns=2;s=Monitoring.Fast.0011")}});
    ok("start_monitoring", {{"id", save(id, second, "ns=2;s=Monitoring.Fast.0012")}});
    save(id, second, "ns=2;s=Monitoring.Fast.0013");  // saved, not monitored
    ok("disconnect", {{"connId", id}});

    const std::size_t mark = log().mark();
    ok("reconnect", {{"connId", id}});
    EXPECT_EQ(log().count_since(mark, "CreateSubscriptionRequest"), 1u);
    EXPECT_EQ(log().count_since(mark, "CreateMonitoredItemsRequest 3"), 1u);  // one request for all three
    EXPECT_EQ(log().items_since(mark, "CreateMonitoredItemsRequest"), 3u);
    EXPECT_EQ(fixture.entry(id)->monitored_items.size(), 3u);
    ASSERT_TRUE(eventually([&] { return !events_for("ns=2;s=Monitoring.Fast.0012").empty(); }));
    EXPECT_TRUE(events_for("ns=2;s=Monitoring.Fast.0013").empty());
}

// A peer that takes at most two monitored items per CreateMonitoredItems request.
class MonitoringAgainstLimitedPeer : public MonitoringAgainstPeer {
protected:
    static void SetUpTestSuite() {
        log_dir_ = std::make_unique<testing::TempDir>("qm-request-log");
        peer_ = std::make_unique<opcua::test::PeerProcess>(
            std::vector<std::string>{"--request-log", (log_dir_->path() / "requests.log").string(),
                                     "--max-monitored-items-per-call", "2"});
    }
};

// Flagged nodes made again on a reconnect go in requests of the server's limit; the node the server refuses and
// the id that does not parse leave the others' items as they would be alone: each other node has its one item,
// records it and delivers, and every flag stays as it was.
TEST_F(MonitoringAgainstLimitedPeer, ReconnectMakesTheItemsInRequestsOfTheServersLimit) {
    set_mode(state::MonitorMode::polling);
    const std::string id = connect();
    const std::string first = ok("create_monitor", {{"connId", id}, {"name", "first"}})["id"];
    const std::string second = ok("create_monitor", {{"connId", id}, {"name", "second"}})["id"];
    const std::vector<std::string> good = {"ns=2;s=Monitoring.Fast.0030", "ns=2;s=Monitoring.Fast.0031",
                                           "ns=2;s=Monitoring.Fast.0032", "ns=2;s=Monitoring.Fast.0033"};
    std::vector<std::string> saved;
    for (const std::string& node : good) saved.push_back(save(id, first, node));
    saved.push_back(save(id, first, "ns=2;s=Monitoring.NoSuchNode"));
    saved.push_back(save(id, second, "not a node id"));
    for (const std::string& node : saved) ok("start_monitoring", {{"id", node}});  // polling: the flags only
    ok("disconnect", {{"connId", id}});
    set_mode(state::MonitorMode::subscription);

    const std::size_t mark = log().mark();
    // Polling may have read the nodes, the refused one among them, before the disconnect: only what comes after
    // the reconnect counts.
    const std::size_t reconnected = fixture.app->events_so_far().size();
    ok("reconnect", {{"connId", id}});
    // Five distinct nodes that parse: two requests of two and one of one.
    EXPECT_EQ(log().count_since(mark, "CreateMonitoredItemsRequest 2"), 2u);
    EXPECT_EQ(log().count_since(mark, "CreateMonitoredItemsRequest 1"), 1u);
    EXPECT_EQ(log().items_since(mark, "CreateMonitoredItemsRequest"), 5u);

    const std::optional<state::ConnectionEntry> entry = fixture.entry(id);
    ASSERT_TRUE(entry && entry->session && entry->subscription_id);
    const std::vector<std::string> monitored = entry->monitored_items.keys();
    EXPECT_EQ(std::set<std::string>(monitored.begin(), monitored.end()),
              std::set<std::string>(good.begin(), good.end()));
    EXPECT_EQ(entry->session->subscriptions().item_count(*entry->subscription_id), good.size());
    for (const std::string& node : good)
        EXPECT_TRUE(eventually([&] { return !events_for(node, id, reconnected).empty(); })) << node;
    EXPECT_TRUE(events_for("ns=2;s=Monitoring.NoSuchNode", id, reconnected).empty());
    for (const std::string& node : saved) EXPECT_TRUE(fixture.state->saved_nodes().get(node)->monitored) << node;
    EXPECT_EQ(fixture.rows("SELECT CAST(COUNT(*) AS TEXT) FROM saved_nodes WHERE monitored = 1"),
              (std::vector<std::vector<std::string>>{{std::to_string(saved.size())}}));

    // Deleting the first monitor deletes the items of its four nodes that have one, two per request.
    const std::size_t before_delete = log().mark();
    ok("delete_monitor", {{"id", first}});
    EXPECT_EQ(log().count_since(before_delete, "DeleteMonitoredItemsRequest 2"), 2u);
    EXPECT_EQ(log().items_since(before_delete, "DeleteMonitoredItemsRequest"), 4u);
    EXPECT_EQ(fixture.entry(id)->monitored_items.size(), 0u);
    EXPECT_EQ(entry->session->subscriptions().item_count(*entry->subscription_id), 0u);
}

// Whatever needs the server's operation limits first reads them, all three in one Read, and the session keeps them:
// monitoring started twice, browses combined into one request and a monitor's items deleted together read nothing
// more.
TEST_F(MonitoringAgainstPeer, TheSessionReadsTheServersOperationLimitsOnce) {
    const std::size_t mark = log().mark();
    const std::string id = connect();
    const std::string monitor = ok("create_monitor", {{"connId", id}, {"name", "line"}})["id"];
    for (const char* node : {"ns=2;s=Monitoring.Fast.0040", "ns=2;s=Monitoring.Fast.0041"})
        ok("start_monitoring", {{"id", save(id, monitor, node)}});
    for (int round = 0; round < 2; ++round) {
        // back in subscription mode the connection's monitoring starts again
        set_mode(state::MonitorMode::polling);
        set_mode(state::MonitorMode::subscription);
    }
    // browses made at once, until some went as one request
    const auto combined_browse = [&] {
        for (const std::string& line : log().lines_since(mark, "BrowseRequest "))
            if (line != "BrowseRequest 1") return true;
        return false;
    };
    for (int burst = 0; burst < 20 && !combined_browse(); ++burst) {
        std::vector<std::shared_ptr<testing::RecordingResponder>> calls;
        for (int index = 0; index < 8; ++index)
            calls.push_back(fixture.start("browse_node", {{"connId", id}, {"nodeId", "i=85"}}));
        for (const auto& call : calls) ASSERT_TRUE(call->wait(std::chrono::seconds(60)));
    }
    ASSERT_TRUE(combined_browse());
    const std::size_t before_delete = log().mark();
    ok("delete_monitor", {{"id", monitor}});
    ASSERT_EQ(log().count_since(before_delete, "DeleteMonitoredItemsRequest 2"), 1u);

    std::vector<std::string> limit_reads;
    for (const std::string& line : log().lines_since(mark, "ReadRequest ")) {
        if (line.find(" i=11705") != std::string::npos || line.find(" i=11710") != std::string::npos ||
            line.find(" i=11714") != std::string::npos)
            limit_reads.push_back(line);
    }
    EXPECT_EQ(limit_reads, (std::vector<std::string>{"ReadRequest 3 i=11705 i=11710 i=11714"}));
}

TEST_F(MonitoringAgainstPeer, PollingReadsTheMonitoredNodesEachCycleAndAModeChangeRestarts) {
    set_mode(state::MonitorMode::polling, 100);
    const std::string id = connect();
    std::vector<std::string> nodes;
    for (const char* node :
         {"ns=2;s=Monitoring.Fast.0020", "ns=2;s=Monitoring.Fast.0021", "ns=2;s=Monitoring.Fast.0022", "not a node id"})
        nodes.push_back(save(id, "", node));
    std::size_t mark = log().mark();
    for (const std::string& node : nodes) ok("start_monitoring", {{"id", node}});

    // One Read of the three nodes that parse per cycle, every cycle, changed or not.
    ASSERT_TRUE(eventually([&] { return log().count_since(mark, "ReadRequest 3") >= 5; }));
    EXPECT_GE(events_for("ns=2;s=Monitoring.Fast.0022").size(), 3u);
    EXPECT_EQ(fixture.app->events_so_far().back().second["status"], "Good");

    // Stopping one node leaves it out from the next cycle; the task goes on. A Read of the three already sent may
    // still reach the server after the stop, but no later one.
    ok("stop_monitoring", {{"id", nodes[0]}});
    const std::size_t stopped_events = events_for("ns=2;s=Monitoring.Fast.0020").size();
    mark = log().mark();
    ASSERT_TRUE(eventually([&] { return log().count_since(mark, "ReadRequest 2") >= 3; }));
    const std::vector<std::string> reads = log().lines_since(mark, "ReadRequest ");
    const auto first_of_two = std::find(reads.begin(), reads.end(), "ReadRequest 2");
    EXPECT_LE(std::count(reads.begin(), first_of_two, "ReadRequest 3"), 1);
    EXPECT_EQ(std::count(first_of_two, reads.end(), "ReadRequest 3"), 0);
    EXPECT_EQ(events_for("ns=2;s=Monitoring.Fast.0020").size(), stopped_events);

    // A longer interval applies from the next cycle without a restart: a handful of reads in two seconds. The
    // count starts after the first read that follows the change, which may still keep the old interval.
    set_mode(state::MonitorMode::polling, 1000);
    mark = log().mark();
    ASSERT_TRUE(eventually([&] { return log().count_since(mark, "ReadRequest 2") >= 1; }));
    mark = log().mark();
    std::this_thread::sleep_for(2500ms);  // the span whose reads are counted
    const std::size_t slow_reads = log().count_since(mark, "ReadRequest 2");
    EXPECT_GE(slow_reads, 1u);
    EXPECT_LE(slow_reads, 4u);

    // To subscription mode: the polling task stops and one subscription with the two flagged nodes starts. A Read
    // already sent when the mode changed may still reach the server, ahead of the subscription; none comes after it.
    mark = log().mark();
    set_mode(state::MonitorMode::subscription);
    EXPECT_EQ(log().count_since(mark, "CreateSubscriptionRequest"), 1u);
    EXPECT_EQ(log().count_since(mark, "CreateMonitoredItemsRequest 2"), 1u);
    std::this_thread::sleep_for(1500ms);  // the silence under test: longer than the poll interval
    const std::vector<std::string> since_change = log().lines_since(mark, "");
    const auto subscribed = std::find(since_change.begin(), since_change.end(), "CreateSubscriptionRequest");
    EXPECT_LE(std::count(since_change.begin(), subscribed, "ReadRequest 2"), 1);
    EXPECT_EQ(std::count(subscribed, since_change.end(), "ReadRequest 2"), 0);
}

// A poll interval set while a task waits out a long one applies to that wait: with the longest interval the task
// reads once and waits five minutes; set to 100 ms it reads again at once, and then every 100 ms.
TEST_F(MonitoringAgainstPeer, AShorterPollIntervalWakesTheWaitingTask) {
    set_mode(state::MonitorMode::polling, 300000);
    const std::string id = connect();
    const std::string node = save(id, "", "ns=2;s=Monitoring.Fast.0030");
    std::size_t mark = log().mark();
    ok("start_monitoring", {{"id", node}});
    ASSERT_TRUE(eventually([&] { return log().count_since(mark, "ReadRequest 1") == 1; }));

    mark = log().mark();
    set_mode(state::MonitorMode::polling, 100);
    EXPECT_TRUE(eventually([&] { return log().count_since(mark, "ReadRequest 1") >= 3; }, 5s))
        << log().count_since(mark, "ReadRequest 1") << " reads after the interval became 100 ms";
}

}  // namespace
}  // namespace qm::commands
