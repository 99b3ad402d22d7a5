/*
 * Keeps the client's record of subscriptions and their monitored items, keyed by client-side ids
 * that start as the server's ids and are stepped upward on a clash. A mutex guards the
 * subscription map and the pending acknowledgements; the change hook is copied under the lock and
 * called outside it. Publish responses are matched by server id, queue an acknowledgement and
 * yield deliveries through each subscription's client-handle map. to_recreate and the two
 * *_recreated methods let a reconnect create subscriptions and items again and rewrite their
 * server ids while the client ids stay the same.
 */
#include "opcua/subscription_set.hpp"

#include "opcua/codec.hpp"

#include <algorithm>

namespace qm::opcua {

void SubscriptionSet::set_on_change(std::function<void()> on_change) {
    std::lock_guard lock(mutex_);
    on_change_ = std::move(on_change);
}

// The hook is copied so it runs without the mutex held; it may then call back into the set, or be
// replaced meanwhile without affecting this call.
void SubscriptionSet::changed() {
    std::function<void()> on_change;
    {
        std::lock_guard lock(mutex_);
        on_change = on_change_;
    }
    if (on_change) on_change();
}

// Called at creation and again after a reconnect has made the subscription anew, which is how the
// server id changes while the client id stays.
void SubscriptionSet::apply_revision(Subscription& subscription, const CreateSubscriptionResponse& response) {
    subscription.server_id = response.subscription_id;
    subscription.revised_publishing_interval = response.revised_publishing_interval;
    subscription.revised_keep_alive_count = response.revised_max_keep_alive_count;
}

UInt32 SubscriptionSet::add_subscription(SubscriptionParameters parameters, const CreateSubscriptionResponse& response,
                                         DataChangeCallback callback) {
    // Starts from the server's id and steps up to the first free one; e.g. if 7 is still held by
    // an entry from an earlier session, a new server id 7 is stored under 8, with 7 kept as its
    // server id.
    UInt32 id = response.subscription_id;
    {
        std::lock_guard lock(mutex_);
        while (subscriptions_.contains(id)) ++id;
        Subscription subscription;
        subscription.parameters = parameters;
        // The callback is shared so that deliveries taken from a publish can still hold it after
        // the subscription is removed.
        subscription.callback = std::make_shared<const DataChangeCallback>(std::move(callback));
        apply_revision(subscription, response);
        subscriptions_.emplace(id, std::move(subscription));
    }
    // The hook runs only after the lock is released.
    changed();
    return id;
}

bool SubscriptionSet::has_subscription(UInt32 id) const {
    std::lock_guard lock(mutex_);
    return subscriptions_.contains(id);
}

bool SubscriptionSet::empty() const {
    std::lock_guard lock(mutex_);
    return subscriptions_.empty();
}

std::optional<UInt32> SubscriptionSet::server_id(UInt32 id) const {
    std::lock_guard lock(mutex_);
    const auto found = subscriptions_.find(id);
    if (found == subscriptions_.end()) return std::nullopt;
    return found->second.server_id;
}

std::vector<UInt32> SubscriptionSet::server_ids(const std::vector<UInt32>& ids) const {
    std::lock_guard lock(mutex_);
    std::vector<UInt32> found_ids;
    // Unknown ids are skipped, so the result may be shorter than the input and is not aligned with
    // it.
    for (const UInt32 id : ids) {
        if (const auto found = subscriptions_.find(id); found != subscriptions_.end())
            found_ids.push_back(found->second.server_id);
    }
    return found_ids;
}

void SubscriptionSet::remove_subscriptions(const std::vector<UInt32>& ids) {
    {
        std::lock_guard lock(mutex_);
        for (const UInt32 id : ids) {
            const auto found = subscriptions_.find(id);
            if (found == subscriptions_.end()) continue;
            const UInt32 server_id = found->second.server_id;
            // Pending acknowledgements for the removed subscription's server id are dropped along
            // with it.
            std::erase_if(acknowledgements_, [&](const SubscriptionAcknowledgement& acknowledgement) {
                return acknowledgement.subscription_id == server_id;
            });
            for (const auto& [item_id, item] : found->second.items) retire(item);
            subscriptions_.erase(found);
        }
    }
    changed();
}

UInt32 SubscriptionSet::next_client_handle() {
    std::lock_guard lock(mutex_);
    // Returns the counter after incrementing it, so each call gives one more than the one before.
    return ++last_client_handle_;
}

UInt32 SubscriptionSet::add_item(UInt32 subscription_id, UInt32 server_item_id, TimestampsToReturn timestamps,
                                 const MonitoredItemCreateRequest& request) {
    std::lock_guard lock(mutex_);
    const auto found = subscriptions_.find(subscription_id);
    // An unknown subscription records nothing and the server's id is handed back unchanged.
    if (found == subscriptions_.end()) return server_item_id;
    Subscription& subscription = found->second;
    // A server may hand out an id again once the item holding it is gone there: an item still recorded with it
    // (one of an older session that could not be made again) is no longer on the server.
    for (auto& [item_id, item] : subscription.items) {
        if (item.server_item_id == server_item_id) item.server_item_id = 0;
    }
    // Same clash rule as for subscriptions: e.g. server id 12 with 12 and 13 already held is
    // stored as 14.
    UInt32 id = server_item_id;
    while (subscription.items.contains(id)) ++id;
    auto notified = std::make_shared<NotifiedItem>(request.item_to_monitor);
    // Notifications carry only the client handle, so this map routes them; insert_or_assign points
    // a reused handle at the newest item.
    subscription.by_client_handle.insert_or_assign(request.requested_parameters.client_handle, notified);
    subscription.items.emplace(id, Item{server_item_id, timestamps, std::move(notified), request});
    return id;
}

std::vector<UInt32> SubscriptionSet::server_item_ids(UInt32 subscription_id,
                                                     const std::vector<UInt32>& item_ids) const {
    std::lock_guard lock(mutex_);
    std::vector<UInt32> found_ids;
    const auto found = subscriptions_.find(subscription_id);
    if (found == subscriptions_.end()) return found_ids;
    for (const UInt32 item_id : item_ids) {
        const auto item = found->second.items.find(item_id);
        // Items whose server id was cleared to 0 are no longer on the server and are left out.
        if (item != found->second.items.end() && item->second.server_item_id != 0)
            found_ids.push_back(item->second.server_item_id);
    }
    return found_ids;
}

void SubscriptionSet::remove_items(UInt32 subscription_id, const std::vector<UInt32>& item_ids) {
    std::lock_guard lock(mutex_);
    const auto found = subscriptions_.find(subscription_id);
    if (found == subscriptions_.end()) return;
    for (const UInt32 item_id : item_ids) {
        const auto item = found->second.items.find(item_id);
        if (item == found->second.items.end()) continue;
        // The handle entry goes too, so later notifications with that handle are dropped in
        // accept_publish.
        found->second.by_client_handle.erase(item->second.request.requested_parameters.client_handle);
        retire(item->second);
        found->second.items.erase(item);
    }
}

std::size_t SubscriptionSet::item_count(UInt32 subscription_id) const {
    std::lock_guard lock(mutex_);
    const auto found = subscriptions_.find(subscription_id);
    return found == subscriptions_.end() ? 0 : found->second.items.size();
}

std::vector<SubscriptionAcknowledgement> SubscriptionSet::take_acknowledgements() {
    std::lock_guard lock(mutex_);
    // Hands over the pending list and leaves it empty, so each acknowledgement is taken once.
    return std::exchange(acknowledgements_, {});
}

// Linear scan that takes no lock itself; its caller holds the mutex.
const SubscriptionSet::Subscription* SubscriptionSet::find_by_server_id(UInt32 server_id) const {
    for (const auto& [id, subscription] : subscriptions_) {
        if (subscription.server_id == server_id) return &subscription;
    }
    return nullptr;
}

void SubscriptionSet::accept_publish(const PublishResponse& response, std::vector<DataChangeDelivery>& deliveries) {
    std::lock_guard lock(mutex_);
    const Subscription* subscription = find_by_server_id(response.subscription_id);
    const NotificationMessage& message = response.notification_message;
    // A keep-alive carries no notification; its sequence number is the next one to come.
    if (message.notification_data.empty()) return;
    // Only a notification for a known subscription is acknowledged; for an unknown one nothing is
    // queued or delivered.
    if (subscription)
        acknowledgements_.push_back(SubscriptionAcknowledgement{response.subscription_id, message.sequence_number});
    if (!subscription) return;
    for (const ExtensionObject& data : message.notification_data) {
        // Only data-change notifications are delivered; other kinds are skipped.
        const auto* change = data.get_if<DataChangeNotification>();
        if (!change) continue;
        deliveries.reserve(deliveries.size() + change->monitored_items.size());
        for (const MonitoredItemNotification& notification : change->monitored_items) {
            const auto handle = subscription->by_client_handle.find(notification.client_handle);
            // A client handle that no longer maps to an item is dropped.
            if (handle == subscription->by_client_handle.end()) continue;
            // Only callback, item and value are collected here; the callback is not called under
            // the lock.
            deliveries.push_back(DataChangeDelivery{subscription->callback, handle->second, notification.value});
        }
    }
}

double SubscriptionSet::longest_keep_alive_ms() const {
    std::lock_guard lock(mutex_);
    double longest = 0;
    for (const auto& [id, subscription] : subscriptions_) {
        longest =
            std::max(longest, subscription.revised_publishing_interval * double(subscription.revised_keep_alive_count));
    }
    return longest;
}

std::vector<SubscriptionToRecreate> SubscriptionSet::to_recreate() {
    std::lock_guard lock(mutex_);
    // Pending acknowledgements name server ids that the recreated subscriptions will replace, so
    // they are cleared when a plan is taken.
    acknowledgements_.clear();
    std::vector<SubscriptionToRecreate> plans;
    for (const auto& [id, subscription] : subscriptions_) {
        // Plans carry the client ids and the original requests, so recreated items keep their
        // client handles.
        SubscriptionToRecreate plan{id, subscription.parameters, {}};
        for (const auto& [item_id, item] : subscription.items)
            plan.items.push_back(SubscriptionToRecreate::Item{item_id, item.timestamps, item.request});
        plans.push_back(std::move(plan));
    }
    return plans;
}

void SubscriptionSet::subscription_recreated(UInt32 id, const CreateSubscriptionResponse& response) {
    {
        std::lock_guard lock(mutex_);
        const auto found = subscriptions_.find(id);
        // A subscription removed since the plan was taken is ignored.
        if (found == subscriptions_.end()) return;
        apply_revision(found->second, response);
    }
    changed();
}

void SubscriptionSet::item_recreated(UInt32 subscription_id, UInt32 item_id, UInt32 new_server_item_id) {
    std::lock_guard lock(mutex_);
    const auto found = subscriptions_.find(subscription_id);
    if (found == subscriptions_.end()) return;
    const auto item = found->second.items.find(item_id);
    // Only the server id changes; the client id and the handle map stay, so the callers' ids
    // remain valid, and no change hook is called.
    if (item != found->second.items.end()) item->second.server_item_id = new_server_item_id;
}

}  // namespace qm::opcua
