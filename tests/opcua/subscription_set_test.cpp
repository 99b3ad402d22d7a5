// The session's record of subscriptions: delivery of published data changes, acknowledgements, and the ids
// that stay the callers' own when subscriptions are made again on a new session. Also the Publish decisions.

#include "opcua/subscription_set.hpp"
#include "opcua/codec.hpp"
#include "opcua/generated/status_codes.hpp"
#include "opcua/publish_outcome.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace qm::opcua {
namespace {

using namespace std::chrono_literals;

CreateSubscriptionResponse created(UInt32 id, Double interval = 1000, UInt32 keep_alive = 10) {
    CreateSubscriptionResponse response;
    response.subscription_id = id;
    response.revised_publishing_interval = interval;
    response.revised_max_keep_alive_count = keep_alive;
    return response;
}

MonitoredItemCreateRequest item_for(const std::string& node, UInt32 client_handle) {
    MonitoredItemCreateRequest request;
    request.item_to_monitor.node_id = NodeId(2, node);
    request.item_to_monitor.attribute_id = 13;
    request.requested_parameters.client_handle = client_handle;
    return request;
}

DataValue int_value(Int32 value) { return DataValue{Variant(value), {}, {}, {}, {}, {}}; }

// A Publish answer for one subscription: one DataChangeNotification per inner list of (client handle, value).
PublishResponse published(UInt32 subscription_id, UInt32 sequence,
                          const std::vector<std::vector<std::pair<UInt32, Int32>>>& messages) {
    PublishResponse response;
    response.subscription_id = subscription_id;
    response.notification_message.sequence_number = sequence;
    std::vector<ExtensionObject> data;
    for (const auto& message : messages) {
        DataChangeNotification change;
        std::vector<MonitoredItemNotification> notifications;
        for (const auto& [handle, value] : message) notifications.push_back({handle, int_value(value)});
        change.monitored_items = Array<MonitoredItemNotification>(notifications);
        data.push_back(make_extension_object(change));
    }
    if (!data.empty()) response.notification_message.notification_data = Array<ExtensionObject>(data);
    return response;
}

// What the callbacks saw, as "subscription:node=value".
struct Seen {
    std::vector<std::string> lines;
    DataChangeCallback callback(const std::string& subscription) {
        return [this, subscription](const ReadValueId& item, const DataValue& value, const ItemMemo&) {
            lines.push_back(subscription + ":" + std::get<String>(item.node_id.identifier).value_or("") + "=" +
                            std::to_string(std::get<Int32>(value.value->value)));
        };
    }
};

std::vector<DataChangeDelivery> accepted(SubscriptionSet& set, const PublishResponse& response) {
    std::vector<DataChangeDelivery> deliveries;
    set.accept_publish(response, deliveries);
    return deliveries;
}

void run(const std::vector<DataChangeDelivery>& deliveries) {
    for (const auto& delivery : deliveries)
        if (delivery.still_wanted()) delivery.deliver();
}

TEST(SubscriptionSet, DeliversDataChangesInMessageOrderToTheirSubscriptionAndAcknowledgesDataMessagesOnly) {
    SubscriptionSet set;
    Seen seen;
    const UInt32 first = set.add_subscription({}, created(7), seen.callback("a"));
    const UInt32 second = set.add_subscription({}, created(8), seen.callback("b"));
    ASSERT_EQ(first, 7u);
    ASSERT_EQ(second, 8u);
    set.add_item(first, 100, TimestampsToReturn::Both, item_for("A1", 1));
    set.add_item(first, 101, TimestampsToReturn::Both, item_for("A2", 2));
    set.add_item(second, 100, TimestampsToReturn::Both, item_for("B1", 3));

    // Two notifications in one message, one unknown client handle (skipped), then the other subscription.
    run(accepted(set, published(7, 1, {{{2, 20}, {9, 99}}, {{1, 10}, {2, 21}}})));
    run(accepted(set, published(8, 5, {{{3, 30}}})));
    // A keep-alive (no data) and a message of a subscription nobody knows: nothing delivered, nothing to ack.
    run(accepted(set, published(7, 2, {})));
    run(accepted(set, published(42, 3, {{{1, 1}}})));

    EXPECT_EQ(seen.lines, (std::vector<std::string>{"a:A2=20", "a:A1=10", "a:A2=21", "b:B1=30"}));
    const auto acknowledgements = set.take_acknowledgements();
    EXPECT_EQ(acknowledgements, (std::vector<SubscriptionAcknowledgement>{{7, 1}, {8, 5}}));
    EXPECT_TRUE(set.take_acknowledgements().empty());
}

TEST(SubscriptionSet, DeletedItemsAndSubscriptionsAreForgotten) {
    SubscriptionSet set;
    Seen seen;
    int changes = 0;
    set.set_on_change([&] { ++changes; });
    const UInt32 id = set.add_subscription({}, created(3), seen.callback("s"));
    set.add_item(id, 50, TimestampsToReturn::Both, item_for("X", 1));
    set.add_item(id, 51, TimestampsToReturn::Both, item_for("Y", 2));
    const auto taken_before_removal = accepted(set, published(3, 1, {{{1, 1}}}));
    set.remove_items(id, {50, 77});
    ASSERT_EQ(taken_before_removal.size(), 1u);
    EXPECT_FALSE(taken_before_removal[0].still_wanted()) << "a value of a deleted item is not delivered";
    EXPECT_EQ(set.item_count(id), 1u);
    EXPECT_EQ(set.server_item_ids(id, {50, 51}), std::vector<UInt32>{51});
    run(accepted(set, published(3, 2, {{{1, 1}, {2, 2}}})));
    EXPECT_EQ(seen.lines, std::vector<std::string>{"s:Y=2"});

    set.remove_subscriptions({id, 99});
    EXPECT_FALSE(set.has_subscription(id));
    EXPECT_TRUE(set.empty());
    EXPECT_TRUE(set.take_acknowledgements().empty()) << "acknowledgements of a deleted subscription are dropped";
    EXPECT_EQ(changes, 2);
}

// A callback's memo belongs to one item: made on the item's first value and kept for its later ones, also once
// the subscription is made again on a new session; an item made anew (same node, same client handle) starts
// without one.
TEST(SubscriptionSet, EachItemKeepsItsOwnMemo) {
    SubscriptionSet set;
    std::vector<std::string> made;  // the node of each memo made
    std::vector<std::string> seen;  // "memo's node=value"
    const auto callback = [&](const ReadValueId& item, const DataValue& value, const ItemMemo& memo) {
        const std::string& node = memo.get<std::string>([&] {
            made.push_back(std::get<String>(item.node_id.identifier).value_or(""));
            return std::make_shared<const std::string>(made.back());
        });
        seen.push_back(node + "=" + std::to_string(std::get<Int32>(value.value->value)));
    };
    const UInt32 id = set.add_subscription({}, created(3), callback);
    set.add_item(id, 50, TimestampsToReturn::Both, item_for("X", 1));
    set.add_item(id, 51, TimestampsToReturn::Both, item_for("Y", 2));
    run(accepted(set, published(3, 1, {{{1, 10}, {2, 20}, {1, 11}}})));
    set.to_recreate();
    set.subscription_recreated(id, created(4));
    set.item_recreated(id, 50, 60);
    set.item_recreated(id, 51, 61);
    run(accepted(set, published(4, 1, {{{2, 21}, {1, 12}}})));
    set.remove_items(id, {50});
    set.add_item(id, 62, TimestampsToReturn::Both, item_for("X", 1));
    run(accepted(set, published(4, 2, {{{1, 13}}})));

    EXPECT_EQ(seen, (std::vector<std::string>{"X=10", "Y=20", "X=11", "Y=21", "X=12", "X=13"}));
    EXPECT_EQ(made, (std::vector<std::string>{"X", "Y", "X"}));
}

TEST(ItemMemo, MadeOnceWhenThreadsComeAtOnceAndAgainAfterAFailure) {
    {
        const ItemMemo memo;
        std::atomic<int> made = 0;
        std::vector<std::thread> threads;
        std::vector<const int*> kept(8);
        for (std::size_t n = 0; n < kept.size(); ++n) {
            threads.emplace_back([&, n] {
                kept[n] = &memo.get<int>([&] {
                    ++made;
                    return std::make_shared<const int>(7);
                });
            });
        }
        for (auto& thread : threads) thread.join();
        EXPECT_EQ(made.load(), 1);
        for (const int* value : kept) EXPECT_EQ(value, kept.front());
    }
    {
        const ItemMemo memo;
        const auto failing = []() -> std::shared_ptr<const int> { throw std::runtime_error("not now"); };
        EXPECT_THROW(memo.get<int>(failing), std::runtime_error);
        EXPECT_EQ(memo.get<int>([] { return std::make_shared<const int>(3); }), 3);
    }
}

TEST(SubscriptionSet, SubscriptionsMadeAgainKeepTheCallersIds) {
    SubscriptionSet set;
    Seen seen;
    const UInt32 id = set.add_subscription({500, 30, 10, 0, 0, true}, created(12, 500, 10), seen.callback("s"));
    set.add_item(id, 70, TimestampsToReturn::Both, item_for("X", 4));
    set.add_item(id, 71, TimestampsToReturn::Source, item_for("Y", 5));
    run(accepted(set, published(12, 9, {{{4, 1}}})));

    const auto plans = set.to_recreate();
    EXPECT_TRUE(set.take_acknowledgements().empty()) << "the old session's sequence numbers are not acknowledged";
    ASSERT_EQ(plans.size(), 1u);
    EXPECT_EQ(plans[0].id, 12u);
    EXPECT_EQ(plans[0].parameters.publishing_interval_ms, 500);
    ASSERT_EQ(plans[0].items.size(), 2u);
    EXPECT_EQ(plans[0].items[1].timestamps, TimestampsToReturn::Source);
    EXPECT_EQ(plans[0].items[1].request.requested_parameters.client_handle, 5u);

    // The new session gives other ids; one item is refused.
    set.subscription_recreated(12, created(1, 1000, 20));
    set.item_recreated(12, 70, 3);
    set.item_recreated(12, 71, 0);
    EXPECT_EQ(set.server_id(12), 1u);
    EXPECT_EQ(set.server_ids({12}), std::vector<UInt32>{1});
    EXPECT_EQ(set.server_item_ids(12, {70, 71}), std::vector<UInt32>{3});
    EXPECT_DOUBLE_EQ(set.longest_keep_alive_ms(), 20'000);
    run(accepted(set, published(1, 1, {{{4, 2}}})));
    EXPECT_EQ(seen.lines, (std::vector<std::string>{"s:X=1", "s:X=2"}));

    // A new subscription that the server numbers like an old one gets a free id of its own.
    const UInt32 other = set.add_subscription({}, created(12), seen.callback("t"));
    EXPECT_NE(other, 12u);
    EXPECT_EQ(set.server_id(other), 12u);
    EXPECT_EQ(set.server_id(12), 1u);
}

// Items 1, 2, 3; 1 deleted; the others made again as 1 and 2 on a new session; then the server numbers a new
// item 3, which a caller already holds: the new item gets a free id, and all three items go on delivering.
TEST(SubscriptionSet, NewItemNumberedLikeAnItemMadeAgainGetsAFreeIdOfItsOwn) {
    SubscriptionSet set;
    Seen seen;
    const UInt32 id = set.add_subscription({}, created(5), seen.callback("s"));
    EXPECT_EQ(set.add_item(id, 1, TimestampsToReturn::Both, item_for("A", 11)), 1u);
    EXPECT_EQ(set.add_item(id, 2, TimestampsToReturn::Both, item_for("B", 12)), 2u);
    EXPECT_EQ(set.add_item(id, 3, TimestampsToReturn::Both, item_for("C", 13)), 3u);
    set.remove_items(id, {1});

    set.to_recreate();
    set.subscription_recreated(id, created(9));
    set.item_recreated(id, 2, 1);
    set.item_recreated(id, 3, 2);
    const UInt32 added = set.add_item(id, 3, TimestampsToReturn::Both, item_for("D", 14));
    EXPECT_NE(added, 2u);
    EXPECT_NE(added, 3u);

    EXPECT_EQ(set.item_count(id), 3u);
    EXPECT_EQ(set.server_item_ids(id, {2, 3, added}), (std::vector<UInt32>{1, 2, 3}));
    run(accepted(set, published(9, 1, {{{12, 1}, {13, 2}, {14, 3}}})));
    EXPECT_EQ(seen.lines, (std::vector<std::string>{"s:B=1", "s:C=2", "s:D=3"}));

    // Deleting by the callers' ids reaches the right items on the server.
    EXPECT_EQ(set.server_item_ids(id, {3}), std::vector<UInt32>{2});
    set.remove_items(id, {added});
    EXPECT_EQ(set.server_item_ids(id, {2, 3}), (std::vector<UInt32>{1, 2}));
}

// A server hands out an id again once the item holding it is gone there: an item of an older session that was
// never made again keeps its caller's id but loses that server id, so deleting it cannot reach the new item.
TEST(SubscriptionSet, ServerIdHandedOutAgainIsNoLongerTheOldItems) {
    SubscriptionSet set;
    Seen seen;
    const UInt32 id = set.add_subscription({}, created(5), seen.callback("s"));
    set.add_item(id, 40, TimestampsToReturn::Both, item_for("Old", 1));
    set.to_recreate();
    set.subscription_recreated(id, created(6));  // its items could not be made again
    const UInt32 added = set.add_item(id, 40, TimestampsToReturn::Both, item_for("New", 2));
    EXPECT_NE(added, 40u);
    EXPECT_EQ(set.item_count(id), 2u);
    EXPECT_TRUE(set.server_item_ids(id, {40}).empty());
    EXPECT_EQ(set.server_item_ids(id, {added}), std::vector<UInt32>{40});
}

TEST(SubscriptionSet, ClientHandlesAreUnique) {
    SubscriptionSet set;
    const UInt32 a = set.next_client_handle();
    const UInt32 b = set.next_client_handle();
    EXPECT_NE(a, 0u);
    EXPECT_NE(a, b);
}

TEST(PublishOutcome, StepForEachStatus) {
    const struct {
        StatusCode status;
        PublishStep step;
    } cases[] = {
        {StatusCode(0), PublishStep::Continue},
        {status::BadTooManyPublishRequests, PublishStep::FewerRequests},
        {status::BadNoSubscription, PublishStep::WaitForSubscriptions},
        {status::BadTimeout, PublishStep::WaitForConnection},
        {status::BadNotConnected, PublishStep::WaitForConnection},
        {status::BadSessionIdInvalid, PublishStep::WaitForConnection},
    };
    for (const auto& c : cases) EXPECT_EQ(publish_step(c.status), c.step) << c.status.value;
}

TEST(PublishOutcome, TimeoutOutlastsTheKeepAlivePeriod) {
    EXPECT_EQ(publish_timeout(10'000, 5000ms), 15'000ms);
    EXPECT_EQ(publish_timeout(0, 5000ms), 5000ms);
    EXPECT_EQ(publish_timeout(-1, 5000ms), 5000ms);
    EXPECT_EQ(publish_timeout(1e300, 0ms), 24h);
}

}  // namespace
}  // namespace qm::opcua
