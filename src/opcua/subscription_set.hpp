#pragma once

// What a session knows of its subscriptions and their monitored items: the parameters they were created with,
// the callback of each subscription, the client handles it assigned, and the sequence numbers still to be
// acknowledged. The ids handed out to callers are the ones the server assigned first (or free ones, when such an
// id is still held by a caller); when the subscriptions had to be made again on a new session the set maps those
// ids to the server's new ones, so a caller's ids stay true. Thread-safe; callbacks are never called under its lock. No
// I/O here.

#include "opcua/generated/types.hpp"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qm::opcua {

struct SubscriptionParameters {
    Double publishing_interval_ms = 1000;
    UInt32 lifetime_count = 30;
    UInt32 max_keep_alive_count = 10;
    UInt32 max_notifications_per_publish = 0;
    Byte priority = 0;
    Boolean publishing_enabled = true;
};

// What a data-change callback may keep for one monitored item (such as a text it writes with every value of the
// item), made on the item's first value and kept as long as the item. The stack never looks inside; one callback
// uses it, always with the same type.
class ItemMemo {
public:
    // The kept object: `make()` (giving a std::shared_ptr<const T>) runs on the first call only, also when several
    // threads come at once; when it throws, the next call tries again.
    template <class T, class Make>
    const T& get(Make&& make) const {
        if (const void* kept = ready_.load(std::memory_order_acquire)) return *static_cast<const T*>(kept);
        std::call_once(once_, [&] {
            kept_ = std::shared_ptr<const void>(std::forward<Make>(make)());
            ready_.store(kept_.get(), std::memory_order_release);
        });
        return *static_cast<const T*>(kept_.get());
    }

private:
    mutable std::once_flag once_;
    mutable std::shared_ptr<const void> kept_;
    mutable std::atomic<const void*> ready_{nullptr};  // kept_'s object once made: later calls skip the once_flag
};

// Called once per notified value, with the item's ReadValueId and memo, in the order the server published them.
using DataChangeCallback = std::function<void(const ReadValueId& item, const DataValue& value, const ItemMemo& memo)>;

// A monitored item as its values are delivered: while it is there (`live`; an item deleted after its value was
// taken from a Publish answer gets no more calls), what it monitors and its memo.
struct NotifiedItem {
    explicit NotifiedItem(ReadValueId read_value_id) : read_value_id(std::move(read_value_id)) {}
    const ReadValueId read_value_id;
    std::atomic<bool> live{true};
    ItemMemo memo;
};

// One value to deliver: the callback and its arguments.
struct DataChangeDelivery {
    std::shared_ptr<const DataChangeCallback> callback;
    std::shared_ptr<const NotifiedItem> item;
    DataValue value;

    bool still_wanted() const { return item->live.load(std::memory_order_acquire); }
    void deliver() const { (*callback)(item->read_value_id, value, item->memo); }
};

// A subscription as it must be made again on a new session.
struct SubscriptionToRecreate {
    UInt32 id = 0;  // the caller's id
    SubscriptionParameters parameters;
    struct Item {
        UInt32 id = 0;  // the caller's item id
        TimestampsToReturn timestamps = TimestampsToReturn::Both;
        MonitoredItemCreateRequest request;
    };
    std::vector<Item> items;
};

class SubscriptionSet {
public:
    // Called (outside the lock) whenever a subscription is added or removed.
    void set_on_change(std::function<void()> on_change);

    // Records a subscription the server created and gives the caller's id for it: the server's id, unless a
    // subscription made again on a new session still holds that id (then a free one).
    UInt32 add_subscription(SubscriptionParameters parameters, const CreateSubscriptionResponse& response,
                            DataChangeCallback callback);
    bool has_subscription(UInt32 id) const;
    bool empty() const;
    // The server's current id for a caller's id; nothing for an unknown one.
    std::optional<UInt32> server_id(UInt32 id) const;
    // The server's current ids of the caller's subscription ids that are known; unknown ones are left out.
    std::vector<UInt32> server_ids(const std::vector<UInt32>& ids) const;
    void remove_subscriptions(const std::vector<UInt32>& ids);

    // A client handle not used before on this session.
    UInt32 next_client_handle();
    // Records an item the server created and gives the caller's id for it: the server's id, unless an item of
    // the subscription still holds that id (one made again on a new session keeps its first id), then a free
    // one. Nothing is recorded for an unknown subscription (the server's id is given back).
    UInt32 add_item(UInt32 subscription_id, UInt32 server_item_id, TimestampsToReturn timestamps,
                    const MonitoredItemCreateRequest& request);
    // The server's current item ids for the caller's ones; unknown ones are left out.
    std::vector<UInt32> server_item_ids(UInt32 subscription_id, const std::vector<UInt32>& item_ids) const;
    void remove_items(UInt32 subscription_id, const std::vector<UInt32>& item_ids);
    std::size_t item_count(UInt32 subscription_id) const;

    // The acknowledgements to send with the next Publish; they are taken out of the set.
    std::vector<SubscriptionAcknowledgement> take_acknowledgements();
    // A Publish answer: its sequence number is queued for acknowledgement (keep-alives carry none to
    // acknowledge) and its data changes are appended to `deliveries` in the order of the message, for known items
    // only; the caller keeps one buffer for every answer.
    void accept_publish(const PublishResponse& response, std::vector<DataChangeDelivery>& deliveries);
    // The longest keep-alive period the server granted any subscription (publishing interval times keep-alive
    // count), in milliseconds; 0 without subscriptions.
    double longest_keep_alive_ms() const;

    // Everything needed to make the subscriptions again on a new session; pending acknowledgements are dropped.
    std::vector<SubscriptionToRecreate> to_recreate();
    // A subscription made again on a new session: its new server id.
    void subscription_recreated(UInt32 id, const CreateSubscriptionResponse& response);
    // One of its items made again: its new server id (0 when the server refused it; it then gets no data).
    void item_recreated(UInt32 subscription_id, UInt32 item_id, UInt32 new_server_item_id);

private:
    struct Item {
        UInt32 server_item_id = 0;
        TimestampsToReturn timestamps = TimestampsToReturn::Both;
        std::shared_ptr<NotifiedItem> notified;
        MonitoredItemCreateRequest request;
    };
    struct Subscription {
        UInt32 server_id = 0;
        SubscriptionParameters parameters;
        Double revised_publishing_interval = 0;
        UInt32 revised_keep_alive_count = 0;
        std::shared_ptr<const DataChangeCallback> callback;
        std::map<UInt32, Item> items;               // by the caller's item id
        // Client handle to the item's delivery state: a published value finds its item in one look-up.
        std::unordered_map<UInt32, std::shared_ptr<const NotifiedItem>> by_client_handle;
    };

    const Subscription* find_by_server_id(UInt32 server_id) const;
    static void retire(const Item& item) { item.notified->live.store(false, std::memory_order_release); }
    static void apply_revision(Subscription& subscription, const CreateSubscriptionResponse& response);
    void changed();

    mutable std::mutex mutex_;
    std::map<UInt32, Subscription> subscriptions_;  // by the caller's id
    std::vector<SubscriptionAcknowledgement> acknowledgements_;
    UInt32 last_client_handle_ = 0;
    std::function<void()> on_change_;
};

}  // namespace qm::opcua
