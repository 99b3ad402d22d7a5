/*
 * Sends the subscription services through a Session and keeps its SubscriptionSet in step with
 * each answer. Creation first awaits the server's answer and then records it, so the set holds
 * only what the server accepted. The ids returned are the set's own ids; callers pass them back
 * later, and they are mapped to server ids before each request. Deletion goes the other way: the
 * set forgets the entries before the request is sent, so they are gone locally even when the call
 * fails.
 */
#include "opcua/subscription_services.hpp"

#include "opcua/generated/status_codes.hpp"

#include <string>

namespace qm::opcua {

// The caller's requested values are sent unchanged; the server's revised values come back in the
// response and the set applies them.
CreateSubscriptionRequest create_subscription_request(const SubscriptionParameters& parameters) {
    CreateSubscriptionRequest request;
    request.requested_publishing_interval = parameters.publishing_interval_ms;
    request.requested_lifetime_count = parameters.lifetime_count;
    request.requested_max_keep_alive_count = parameters.max_keep_alive_count;
    request.max_notifications_per_publish = parameters.max_notifications_per_publish;
    request.publishing_enabled = parameters.publishing_enabled;
    request.priority = parameters.priority;
    return request;
}

asio::awaitable<UInt32> create_subscription(std::shared_ptr<Session> session, SubscriptionParameters parameters,
                                            DataChangeCallback callback) {
    const CreateSubscriptionResponse response = co_await session->call(create_subscription_request(parameters));
    // The id given back may differ from the server's subscription id when that id is already taken
    // in the set.
    co_return session->subscriptions().add_subscription(parameters, response, std::move(callback));
}

asio::awaitable<std::vector<MonitoredItemCreateResult>> create_monitored_items(
    std::shared_ptr<Session> session, UInt32 subscription_id, TimestampsToReturn timestamps,
    std::vector<MonitoredItemCreateRequest> items) {
    SubscriptionSet& subscriptions = session->subscriptions();
    // The caller's id is mapped to the server's before any request is built; an unknown id throws
    // before anything is sent.
    const std::optional<UInt32> server_id = subscriptions.server_id(subscription_id);
    if (!server_id) {
        throw OpcUaError(status::BadSubscriptionIdInvalid, "create_monitored_items, subscription id " +
                                                               std::to_string(subscription_id) + " does not exist");
    }
    for (MonitoredItemCreateRequest& item : items) {
        // Handles are filled in place, so the requests recorded below carry the same handle the
        // server reports in its data changes.
        if (item.requested_parameters.client_handle == 0)
            item.requested_parameters.client_handle = subscriptions.next_client_handle();
    }
    CreateMonitoredItemsRequest request;
    request.subscription_id = *server_id;
    request.timestamps_to_return = timestamps;
    request.items_to_create = Array<MonitoredItemCreateRequest>(items);
    CreateMonitoredItemsResponse response = co_await session->call(std::move(request));
    if (response.results.empty()) {
        throw OpcUaError(status::BadUnexpectedError,
                         "create_monitored_items, success but no monitored items were created");
    }
    // Results are paired with items by position, so any other count cannot be matched.
    if (response.results.size() != items.size()) {
        throw OpcUaError(status::BadUnexpectedError, "create_monitored_items, unexpected number of results. Got " +
                                                         std::to_string(response.results.size()) + ", expected " +
                                                         std::to_string(items.size()));
    }
    for (std::size_t index = 0; index < items.size(); ++index) {
        MonitoredItemCreateResult& result = response.results[index];
        // Results that are not Bad, Uncertain ones included, are recorded and get the set's item
        // id; Bad results come back with the server's values and nothing is recorded.
        if (!result.status_code.is_bad())
            result.monitored_item_id =
                subscriptions.add_item(subscription_id, result.monitored_item_id, timestamps, items[index]);
    }
    co_return std::vector<MonitoredItemCreateResult>(std::move(response.results));
}

asio::awaitable<UInt32> max_monitored_items_per_call(const Session& session) {
    // Waits for the batcher's operation limits, then reads one field from them.
    co_return (co_await session.batcher().operation_limits()).max_monitored_items_per_call;
}

asio::awaitable<void> delete_monitored_items(std::shared_ptr<Session> session, UInt32 subscription_id,
                                             std::vector<UInt32> item_ids, CallOptions options) {
    SubscriptionSet& subscriptions = session->subscriptions();
    const std::optional<UInt32> server_id = subscriptions.server_id(subscription_id);
    // Server ids are gathered before removal drops the mapping; unknown items and items whose
    // server id is 0 give none.
    std::vector<UInt32> server_item_ids = subscriptions.server_item_ids(subscription_id, item_ids);
    subscriptions.remove_items(subscription_id, item_ids);
    // An unknown subscription or an empty id list sends nothing, after the local removal has
    // already happened.
    if (!server_id || server_item_ids.empty()) co_return;
    DeleteMonitoredItemsRequest request;
    request.subscription_id = *server_id;
    request.monitored_item_ids = Array<UInt32>(std::move(server_item_ids));
    co_await session->call(std::move(request), options);
}

asio::awaitable<void> delete_subscriptions(std::shared_ptr<Session> session, std::vector<UInt32> subscription_ids,
                                           CallOptions options) {
    SubscriptionSet& subscriptions = session->subscriptions();
    // Unknown ids are skipped, so the request may name fewer subscriptions than the caller gave.
    std::vector<UInt32> server_ids = subscriptions.server_ids(subscription_ids);
    subscriptions.remove_subscriptions(subscription_ids);
    if (server_ids.empty()) co_return;
    DeleteSubscriptionsRequest request;
    request.subscription_ids = Array<UInt32>(std::move(server_ids));
    co_await session->call(std::move(request), options);
}

}  // namespace qm::opcua
