// A Publish answer with one DataChangeNotification of 1,000 Int32 values taken through SubscriptionSet::
// accept_publish and delivered to an empty callback: into one buffer kept for every answer (as the session's
// publish workers do) and into a fresh vector per answer.
#include <benchmark/benchmark.h>

#include <vector>

#include "opcua/codec.hpp"
#include "opcua/subscription_set.hpp"

namespace {

using namespace qm::opcua;

// The number of monitored items, and also the number of notifications in each answer.
constexpr UInt32 kItems = 1000;

// One subscription with id 1 and 1,000 items with client handles 1 to 1000. The same response is
// accepted again and again, and only its sequence number changes.
struct Fixture {
    SubscriptionSet set;
    PublishResponse response;
    UInt32 sequence = 0;

    Fixture() {
        CreateSubscriptionResponse created;
        created.subscription_id = 1;
        const UInt32 id =
            set.add_subscription({}, created, [](const ReadValueId&, const DataValue&, const ItemMemo&) {});
        std::vector<MonitoredItemNotification> notifications;
        for (UInt32 handle = 1; handle <= kItems; ++handle) {
            MonitoredItemCreateRequest request;
            request.item_to_monitor.node_id = NodeId(2, "Monitoring.Fast." + std::to_string(handle));
            request.requested_parameters.client_handle = handle;
            // Each item's handle equals its client handle, so every notification built below has a
            // matching item.
            set.add_item(id, handle, TimestampsToReturn::Both, request);
            DataValue value;
            value.value = Variant(Int32(handle));
            value.source_timestamp = DateTime{};
            notifications.push_back({handle, value});
        }
        DataChangeNotification change;
        change.monitored_items = Array<MonitoredItemNotification>(notifications);
        response.subscription_id = 1;
        response.notification_message.notification_data =
            Array<ExtensionObject>(std::vector<ExtensionObject>{make_extension_object(change)});
    }
    void next() {
        // Each answer gets the next sequence number, starting at 1, and the set's acknowledgements
        // are taken before the answer is accepted.
        response.notification_message.sequence_number = ++sequence;
        set.take_acknowledgements();
    }
};

void deliver(const std::vector<DataChangeDelivery>& deliveries) {
    // A delivery is made only while it is still wanted.
    for (const DataChangeDelivery& delivery : deliveries)
        if (delivery.still_wanted()) delivery.deliver();
}

void BM_AcceptPublishReusedBuffer(benchmark::State& state) {
    Fixture fixture;
    std::vector<DataChangeDelivery> deliveries;
    for (auto _ : state) {
        fixture.next();
        fixture.set.accept_publish(fixture.response, deliveries);
        deliver(deliveries);
        // clear() keeps the capacity, so this benchmark measures reuse of a single buffer.
        deliveries.clear();
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_AcceptPublishReusedBuffer);

void BM_AcceptPublishFreshVector(benchmark::State& state) {
    Fixture fixture;
    for (auto _ : state) {
        fixture.next();
        // A new vector on each pass grows from empty again, which is the cost this benchmark
        // compares against.
        std::vector<DataChangeDelivery> deliveries;
        fixture.set.accept_publish(fixture.response, deliveries);
        deliver(deliveries);
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_AcceptPublishFreshVector);

}  // namespace
