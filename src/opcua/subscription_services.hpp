#pragma once

// The subscription services on a session. They keep the session's SubscriptionSet in step with the server, so
// that the session's event loop publishes for the subscriptions, delivers their data changes and makes them
// again after a reconnect; the ids they take and give are the callers' ids of the set.

#include "opcua/session.hpp"
#include "opcua/subscription_set.hpp"

#include <asio/awaitable.hpp>

#include <memory>
#include <vector>

namespace qm::opcua {

CreateSubscriptionRequest create_subscription_request(const SubscriptionParameters& parameters);

// CreateSubscription; the callback receives every data change of the subscription's items. Gives the id.
// Throws OpcUaError.
asio::awaitable<UInt32> create_subscription(std::shared_ptr<Session> session, SubscriptionParameters parameters,
                                            DataChangeCallback callback);

// CreateMonitoredItems for the items, in one request; an item whose client handle is 0 gets a unique one.
// Items the server accepted (a Good result) are recorded; the results come back in the order of the items, the
// accepted ones carrying the caller's item id (see SubscriptionSet::add_item) in place of the server's.
// Throws OpcUaError: BadSubscriptionIdInvalid "create_monitored_items, subscription id {} does not exist" when
// the session does not know the subscription; BadUnexpectedError "create_monitored_items, success but no
// monitored items were created" for an empty result list, "create_monitored_items, unexpected number of
// results. Got {}, expected {}" for another count; the call's own failures as they are.
asio::awaitable<std::vector<MonitoredItemCreateResult>> create_monitored_items(
    std::shared_ptr<Session> session, UInt32 subscription_id, TimestampsToReturn timestamps,
    std::vector<MonitoredItemCreateRequest> items);

// The server's MaxMonitoredItemsPerCall from the session's operation limits (kept once a Read of them is answered,
// see CallBatcher::operation_limits), or 0 when it gives none.
asio::awaitable<UInt32> max_monitored_items_per_call(const Session& session);

// DeleteMonitoredItems for the items the session knows (nothing is sent when it knows none), with the call's
// options. They are forgotten whatever the server answers. Throws OpcUaError.
asio::awaitable<void> delete_monitored_items(std::shared_ptr<Session> session, UInt32 subscription_id,
                                             std::vector<UInt32> item_ids, CallOptions options = {});

// DeleteSubscriptions for the subscriptions the session knows (nothing is sent when it knows none), with the
// call's options. They are forgotten whatever the server answers. Throws OpcUaError.
asio::awaitable<void> delete_subscriptions(std::shared_ptr<Session> session, std::vector<UInt32> subscription_ids,
                                           CallOptions options = {});

}  // namespace qm::opcua
