// Subscriptions against the node-opcua test peer (label: integration): data changes delivered in order, items
// and subscriptions deleted, the stack's texts, a Read answered while Publish requests wait, and data that
// comes back by itself after the server was restarted.

#include "client_test_support.hpp"

#include "opcua/discovery.hpp"
#include "opcua/generated/status_codes.hpp"
#include "opcua/services.hpp"
#include "opcua/subscription_services.hpp"
#include "state/task_handle.hpp"
#include "support/eventually.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace qm::opcua::test {
namespace {

using namespace std::chrono_literals;
using qm::testing::eventually;

// The values one subscription delivered, per node id text.
class Received {
public:
    // The returned lambda captures `this`, so this Received has to outlive every delivery the
    // session makes to it. Each call records the value under the mutex and then wakes every
    // wait_for.
    DataChangeCallback callback() {
        return [this](const ReadValueId& item, const DataValue& value, const ItemMemo&) {
            const std::lock_guard lock(mutex_);
            // A value that is missing or is not an Int32 is recorded as -1. It still counts toward
            // wait_for, but it would make increasing() fail.
            const auto* number = value.value ? std::get_if<Int32>(&value.value->value) : nullptr;
            // Values are keyed by the text of the node's string identifier, so the item
            // "Monitoring.Counter" fills values_["Monitoring.Counter"].
            values_[std::get<String>(item.node_id.identifier).value_or("")].push_back(number ? *number : -1);
            changed_.notify_all();
        };
    }
    // Waits (at most `limit`) until the node has at least `count` values; gives its values.
    std::vector<Int32> wait_for(const std::string& node, std::size_t count, std::chrono::seconds limit = 15s) {
        std::unique_lock lock(mutex_);
        // On time-out wait_for returns without error and the caller gets whatever arrived, which
        // is why each test checks the size. Looking up an unseen node creates an empty entry.
        changed_.wait_for(lock, limit, [&] { return values_[node].size() >= count; });
        return values_[node];
    }
    std::size_t count(const std::string& node) {
        const std::lock_guard lock(mutex_);
        return values_[node].size();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, std::vector<Int32>> values_;
};

// Reports the Value attribute of the node; every other field of the request keeps its default.
MonitoredItemCreateRequest value_item(NodeId node) {
    MonitoredItemCreateRequest item;
    item.item_to_monitor.node_id = std::move(node);
    item.item_to_monitor.attribute_id = static_cast<UInt32>(AttributeId::Value);
    item.monitoring_mode = MonitoringMode::Reporting;
    return item;
}

// Only the publishing interval is set, to 100 ms; every other subscription parameter keeps its
// default.
SubscriptionParameters fast_publishing() {
    SubscriptionParameters parameters;
    parameters.publishing_interval_ms = 100;
    return parameters;
}

struct Connected {
    std::shared_ptr<Session> session;
    state::TaskHandle loop;
};

// Asks the peer for its endpoints, prepares an anonymous session on the first one, and starts its
// event loop on the runtime's executor before waiting for the connection. The loop's handle is
// returned with the session so the caller holds both.
Connected connect(TestRuntime& runtime, const PeerProcess& peer, ClientConfig config = test_client_config()) {
    PreparedSession prepared = runtime.run([&]() -> asio::awaitable<PreparedSession> {
        auto endpoints = co_await get_endpoints(config, peer.endpoint_url());
        co_return co_await prepare_session(config, endpoints.at(0), UserIdentity::anonymous());
    }());
    state::TaskHandle loop = state::TaskHandle::spawn(runtime.executor(), std::move(prepared.event_loop));
    // EXPECT and not ASSERT, because gtest's ASSERT macros only work in functions returning void.
    // A failed connect still returns, and the test's later steps then fail.
    EXPECT_TRUE(runtime.run(prepared.session->wait_connected()));
    return {prepared.session, loop};
}

// Strictly increasing: {1, 2, 2} gives false. An empty or one-value list gives true.
bool increasing(const std::vector<Int32>& values) {
    for (std::size_t i = 1; i < values.size(); ++i)
        if (values[i] <= values[i - 1]) return false;
    return true;
}

// One peer process is started per suite and shared by its tests, while each test gets its own
// TestRuntime.
class PeerSubscriptionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { peer_ = std::make_unique<PeerProcess>(); }
    static void TearDownTestSuite() { peer_.reset(); }

    static std::unique_ptr<PeerProcess> peer_;
    TestRuntime runtime_;
};
std::unique_ptr<PeerProcess> PeerSubscriptionTest::peer_;

TEST_F(PeerSubscriptionTest, DataChangesArriveInOrderUntilTheItemIsDeleted) {
    Connected connected = connect(runtime_, *peer_);
    Received received;
    const UInt32 subscription =
        runtime_.run(create_subscription(connected.session, fast_publishing(), received.callback()));
    EXPECT_TRUE(connected.session->subscriptions().has_subscription(subscription));
    const auto results = runtime_.run(create_monitored_items(
        connected.session, subscription, TimestampsToReturn::Both,
        {value_item(NodeId(2, "Monitoring.Counter")), value_item(NodeId(2, "Monitoring.Fast.0007"))}));
    ASSERT_EQ(results.size(), 2u);
    EXPECT_FALSE(results[0].status_code.is_bad());
    // The two items have to get distinct ids, or deleting one by id would be ambiguous.
    EXPECT_NE(results[0].monitored_item_id, results[1].monitored_item_id);

    // Waits for at least ten counter values, which must then be strictly increasing, so none was
    // lost twice or reordered.
    const std::vector<Int32> counter = received.wait_for("Monitoring.Counter", 10);
    ASSERT_GE(counter.size(), 10u);
    EXPECT_TRUE(increasing(counter));
    EXPECT_GE(received.wait_for("Monitoring.Fast.0007", 3).size(), 3u);

    // Publish requests are outstanding all the while; a Read on the same session is answered between them.
    const ReadResponse read_back = runtime_.run(read(*connected.session, [] {
        ReadRequest request;
        request.nodes_to_read.push_back(
            ReadValueId{NodeId(2, "Monitoring.Counter"), static_cast<UInt32>(AttributeId::Value), {}, {}});
        return request;
    }()));
    EXPECT_EQ(read_back.results.size(), 1u);

    // Deletes only the counter item; the Fast.0007 item stays and shows that publishing goes on.
    runtime_.run(delete_monitored_items(connected.session, subscription, {results[0].monitored_item_id}));
    std::this_thread::sleep_for(300ms);  // a Publish answer already on its way may still carry a value
    const std::size_t after_delete = received.count("Monitoring.Counter");
    // Waiting for five more Fast.0007 values proves Publish answers kept coming. The counter's
    // count must stay where it was over that whole time.
    received.wait_for("Monitoring.Fast.0007", received.count("Monitoring.Fast.0007") + 5);
    EXPECT_EQ(received.count("Monitoring.Counter"), after_delete);

    runtime_.run(delete_subscriptions(connected.session, {subscription}));
    // Deleting the subscription also removes it from the session's own bookkeeping.
    EXPECT_FALSE(connected.session->subscriptions().has_subscription(subscription));
    runtime_.run(connected.session->disconnect());
}

TEST_F(PeerSubscriptionTest, RefusedItemsAndUnknownSubscriptions) {
    Connected connected = connect(runtime_, *peer_);
    Received received;
    // `{}` gives the default subscription parameters.
    const UInt32 subscription = runtime_.run(create_subscription(connected.session, {}, received.callback()));
    const auto results = runtime_.run(create_monitored_items(connected.session, subscription, TimestampsToReturn::Both,
                                                             {value_item(NodeId(2, "Monitoring.NoSuchNode"))}));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].status_code.code(), status::BadNodeIdUnknown.code());
    EXPECT_EQ(connected.session->subscriptions().item_count(subscription), 0u) << "a refused item is not recorded";

    try {
        // The test expects the id 1000 above the created one to be unknown to the server. The
        // error text names the service and that id, e.g. 1005 for subscription 5.
        runtime_.run(create_monitored_items(connected.session, subscription + 1000, TimestampsToReturn::Both,
                                            {value_item(NodeId(2, "Monitoring.Counter"))}));
        ADD_FAILURE();
    } catch (const OpcUaError& error) {
        EXPECT_EQ(std::string(error.what()), "BadSubscriptionIdInvalid: create_monitored_items, subscription id " +
                                                 std::to_string(subscription + 1000) + " does not exist");
    }
    runtime_.run(connected.session->disconnect());
    try {
        // After disconnect, a new request fails at once with BadNotConnected.
        runtime_.run(create_subscription(connected.session, {}, received.callback()));
        ADD_FAILURE();
    } catch (const OpcUaError& error) {
        EXPECT_EQ(std::string(error.what()), "BadNotConnected: Unable to send request, transport is not connected");
    }
}

// No fixture here, because this test kills and replaces its own peer.
TEST(PeerSubscriptionRestart, DataComesBackAfterTheServerRestartsAndTheIdsStayTrue) {
    auto peer = std::make_unique<PeerProcess>();
    // The port is kept so the new peer listens where the reconnecting session still connects.
    const int port = peer->port();
    TestRuntime runtime;
    ClientConfig config = test_client_config();
    // With connect_retries -1 and waits growing from 100 ms to at most 500 ms, the test expects
    // the session to keep retrying through the outage, as the Reconnecting check and the later
    // data require.
    config.connect_retries = -1;
    config.retry_wait_first = 100ms;
    config.retry_wait_max = 500ms;
    Connected connected = connect(runtime, *peer, config);
    Received received;
    const UInt32 subscription =
        runtime.run(create_subscription(connected.session, fast_publishing(), received.callback()));
    const auto results = runtime.run(create_monitored_items(connected.session, subscription, TimestampsToReturn::Both,
                                                            {value_item(NodeId(2, "Monitoring.Counter"))}));
    ASSERT_EQ(received.wait_for("Monitoring.Counter", 3).size(), 3u);

    peer->kill();
    ASSERT_TRUE(eventually([&] { return connected.session->state() == SessionState::Reconnecting; }));
    // Counted after the kill, so no value from the old server can count toward the five new ones.
    const std::size_t before = received.count("Monitoring.Counter");
    peer = std::make_unique<PeerProcess>(std::vector<std::string>{"--port", std::to_string(port)});

    // The new server knows nothing of the old session: the subscription and its item are made again, and the
    // restarted counter's values arrive through the same callback.
    const auto after = received.wait_for("Monitoring.Counter", before + 5, 30s);
    ASSERT_GE(after.size(), before + 5);
    EXPECT_TRUE(connected.session->subscriptions().has_subscription(subscription));
    EXPECT_EQ(connected.session->subscriptions().item_count(subscription), 1u);

    // The ids taken before the restart still delete the item on the new server: its values stop.
    runtime.run(delete_monitored_items(connected.session, subscription, {results[0].monitored_item_id}));
    EXPECT_EQ(connected.session->subscriptions().item_count(subscription), 0u);
    // 300 ms lets a Publish answer already on its way arrive. The count must then stay fixed over
    // the next 700 ms.
    std::this_thread::sleep_for(300ms);
    const std::size_t after_delete = received.count("Monitoring.Counter");
    std::this_thread::sleep_for(700ms);
    EXPECT_EQ(received.count("Monitoring.Counter"), after_delete);
    runtime.run(delete_subscriptions(connected.session, {subscription}));
    runtime.run(connected.session->disconnect());
}

}  // namespace
}  // namespace qm::opcua::test
