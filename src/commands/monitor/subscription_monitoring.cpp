/*
 * Keeps one OPC UA subscription per connection and one Value monitored item per monitored node,
 * storing the subscription id and a map from node id text to item id in the connection's entry.
 * start_subscription must run first: both add functions throw "no active subscription" until an id
 * is recorded. The callback it installs turns each notified value into a data-change event, using
 * a prefix cached per item. unmonitor goes through unmonitor_all, which deletes server items in
 * chunks and then forgets them locally whatever the deletes returned.
 */
#include "commands/monitor/subscription_monitoring.hpp"

#include <algorithm>
#include <optional>
#include <unordered_set>

#include "commands/connection/session_lookup.hpp"
#include "commands/monitor/data_change_event.hpp"
#include "commands/support/command_error.hpp"
#include "convert/node_id_text.hpp"
#include "convert/status_code_text.hpp"
#include "opcua/error.hpp"
#include "opcua/generated/node_ids.hpp"
#include "opcua/subscription_services.hpp"

namespace qm::commands {
namespace {

// Gives nullopt both for an unknown connection and for a known one with no subscription, because
// the two empty cases are folded into one by value_or.
std::optional<std::uint32_t> recorded_subscription(const state::AppState& state, const std::string& connection_id) {
    return state.connections()
        .with_entry(connection_id, [](const state::ConnectionEntry& entry) { return entry.subscription_id; })
        .value_or(std::nullopt);
}

opcua::MonitoredItemCreateRequest value_item(opcua::NodeId node) {
    opcua::MonitoredItemCreateRequest item;
    item.item_to_monitor.node_id = std::move(node);
    item.item_to_monitor.attribute_id = static_cast<opcua::UInt32>(opcua::AttributeId::Value);
    item.monitoring_mode = opcua::MonitoringMode::Reporting;
    item.requested_parameters.client_handle = 0;  // the stack picks a unique one
    // These are requested values only; the create result's revised values are never read, only its
    // status and item id.
    item.requested_parameters.sampling_interval = 0;
    item.requested_parameters.queue_size = 0;
    item.requested_parameters.discard_oldest = false;
    return item;
}

}  // namespace

// With publishing every 1000 ms, keep-alive count 10 means an idle subscription still publishes
// about every 10 s, and lifetime count 30 lets roughly 30 s pass without publish requests before
// the server may drop it.
opcua::SubscriptionParameters monitoring_subscription_parameters() {
    opcua::SubscriptionParameters parameters;
    parameters.publishing_interval_ms = 1000;
    parameters.lifetime_count = 30;
    parameters.max_keep_alive_count = 10;
    parameters.max_notifications_per_publish = 0;
    parameters.priority = 0;
    parameters.publishing_enabled = true;
    return parameters;
}

opcua::DataChangeCallback data_change_callback(std::shared_ptr<AppHandle> app, std::string connection_id) {
    return [app = std::move(app), connection_id = std::move(connection_id)](
               const opcua::ReadValueId& item, const opcua::DataValue& value, const opcua::ItemMemo& memo) {
        // Nothing thrown while building or emitting the event leaves the callback.
        try {
            // The item's connection and node texts are written once, on its first value.
            const auto& prefix = memo.get<DataChangePrefix>([&] {
                // The factory runs only when the item's memo holds no prefix yet; every later
                // value of that item reuses the stored one.
                return std::make_shared<const DataChangePrefix>(data_change_prefix(connection_id, item.node_id));
            });
            emit_data_change(*app, prefix, value);
        } catch (...) {
            // Nobody is told of a lost live value; the next one follows.
        }
    };
}

asio::awaitable<std::uint32_t> start_subscription(const state::LifecycleLock&, std::shared_ptr<state::AppState> state,
                                                  std::shared_ptr<AppHandle> app, std::string connection_id) {
    // An id already recorded is returned without contacting the server, so repeated starts under
    // the lock make at most one subscription per session.
    if (const std::optional<std::uint32_t> existing = recorded_subscription(*state, connection_id)) co_return *existing;

    opcua::DataChangeCallback callback = data_change_callback(std::move(app), connection_id);
    const std::shared_ptr<opcua::Session> session = session_for_connection(*state, connection_id);
    std::uint32_t id = 0;
    try {
        id = co_await opcua::create_subscription(session, monitoring_subscription_parameters(), std::move(callback));
    } catch (const opcua::OpcUaError& error) {
        // Only OpcUaError is reworded; a CommandError from session_for_connection above passes
        // through unchanged.
        throw CommandError(std::string("failed to create subscription: ") + error.what());
    }
    // Recorded only on the session it was made on: a session reopened meanwhile has its own monitoring.
    state->connections().update_entry(connection_id, [&](state::ConnectionEntry& entry) {
        if (entry.session == session) entry.subscription_id = id;
    });
    // The id is returned even when the session changed and it was not recorded, so the caller may
    // hold an id the entry does not know.
    co_return id;
}

asio::awaitable<void> add_monitored_items(const state::LifecycleLock&, std::shared_ptr<state::AppState> state,
                                          std::string connection_id, std::string node_id) {
    // Checked before the session and subscription lookups, so a node already monitored returns
    // quietly even when those lookups would fail.
    const bool already =
        state->connections()
            .with_entry(connection_id,
                        [&](const state::ConnectionEntry& entry) { return entry.monitored_items.contains(node_id); })
            .value_or(false);
    if (already) co_return;
    const std::shared_ptr<opcua::Session> session = session_for_connection(*state, connection_id);
    const std::optional<std::uint32_t> subscription = recorded_subscription(*state, connection_id);
    if (!subscription) throw CommandError("no active subscription");
    std::optional<opcua::NodeId> node = convert::try_parse_node_id(node_id);
    if (!node) throw CommandError(convert::invalid_node_id_message(node_id));

    std::vector<opcua::MonitoredItemCreateResult> results;
    try {
        std::vector<opcua::MonitoredItemCreateRequest> items{value_item(std::move(*node))};
        // One request with one item, so the first result belongs to this node.
        results = co_await opcua::create_monitored_items(session, *subscription, opcua::TimestampsToReturn::Both,
                                                         std::move(items));
    } catch (const opcua::OpcUaError& error) {
        throw CommandError(error.what());
    }
    if (results.empty()) throw CommandError("server returned no monitored item");
    // A Bad result leaves the entry untouched, so the node counts as unmonitored and a later call
    // sends it again.
    if (results.front().status_code.is_bad()) {
        throw CommandError(convert::status_code_text(results.front().status_code) +
                           ": the server refused to monitor node '" + node_id + "'");
    }
    const std::uint32_t item_id = results.front().monitored_item_id;
    state->connections().update_entry(
        connection_id, [&](state::ConnectionEntry& entry) { entry.monitored_items.insert(node_id, item_id); });
}

asio::awaitable<void> add_monitored_items_in_chunks(const state::LifecycleLock&, std::shared_ptr<state::AppState> state,
                                                    std::string connection_id, std::vector<std::string> node_ids,
                                                    std::size_t per_call) {
    const std::shared_ptr<opcua::Session> session = session_for_connection(*state, connection_id);
    const std::optional<std::uint32_t> subscription = recorded_subscription(*state, connection_id);
    if (!subscription) throw CommandError("no active subscription");
    // With the default of 1000, for example, 2500 new items go out as requests of 1000, 1000 and
    // 500.
    if (per_call == 0) per_call = kMonitoredItemsPerCallDefault;

    // Seeded with the nodes already monitored; the insert below then also drops repeats. For ["a",
    // "b", "a"] with "b" monitored, only "a" is sent, once. An unparsable text is inserted too, so
    // its repeats are skipped as well.
    std::unordered_set<std::string> skipped;
    state->connections().with_entry(connection_id, [&](const state::ConnectionEntry& entry) {
        for (const std::string& node_id : node_ids) {
            if (entry.monitored_items.contains(node_id)) skipped.insert(node_id);
        }
    });
    std::vector<std::string> texts;
    std::vector<opcua::MonitoredItemCreateRequest> items;
    for (std::string& node_id : node_ids) {
        if (!skipped.insert(node_id).second) continue;
        std::optional<opcua::NodeId> node = convert::try_parse_node_id(node_id);
        if (!node) continue;
        items.push_back(value_item(std::move(*node)));
        // texts stays parallel to items, so texts[first + index] names the node of result index in
        // a chunk.
        texts.push_back(std::move(node_id));
    }

    for (std::size_t first = 0; first < items.size(); first += per_call) {
        const std::size_t end = std::min(items.size(), first + per_call);
        // Items are moved out slice by slice; items is not read again after its slice is sent.
        std::vector<opcua::MonitoredItemCreateRequest> chunk(std::make_move_iterator(items.begin() + first),
                                                             std::make_move_iterator(items.begin() + end));
        std::vector<opcua::MonitoredItemCreateResult> results;
        try {
            results = co_await opcua::create_monitored_items(session, *subscription, opcua::TimestampsToReturn::Both,
                                                             std::move(chunk));
        } catch (const opcua::OpcUaError&) {
            continue;  // these nodes stay without values; the next request may still succeed
        }
        state->connections().update_entry(connection_id, [&](state::ConnectionEntry& entry) {
            // Results are paired with the chunk's texts by position; only those not Bad are
            // recorded.
            for (std::size_t index = 0; index < results.size(); ++index) {
                if (!results[index].status_code.is_bad())
                    entry.monitored_items.insert(texts[first + index], results[index].monitored_item_id);
            }
        });
    }
}

asio::awaitable<void> unmonitor(const state::LifecycleLock& held, std::shared_ptr<state::AppState> state,
                                std::string connection_id, std::string node_id) {
    std::vector<std::string> node_ids{std::move(node_id)};
    co_await unmonitor_all(held, std::move(state), std::move(connection_id), std::move(node_ids));
}

asio::awaitable<void> unmonitor_all(const state::LifecycleLock&, std::shared_ptr<state::AppState> state,
                                    std::string connection_id, std::vector<std::string> node_ids) {
    // Copied out of the entry so that the server deletes below run outside with_entry.
    struct Live {
        std::shared_ptr<opcua::Session> session;
        std::optional<std::uint32_t> subscription_id;
        std::vector<std::uint32_t> item_ids;
    };
    const std::optional<Live> live =
        state->connections().with_entry(connection_id, [&](const state::ConnectionEntry& entry) {
            Live found{entry.session, entry.subscription_id, {}};
            for (const std::string& node_id : node_ids) {
                if (const std::optional<std::uint32_t> item = entry.monitored_items.get(node_id))
                    found.item_ids.push_back(*item);
            }
            return found;
        });
    // An unknown connection has nothing to delete or forget.
    if (!live) co_return;
    if (live->session && live->subscription_id && !live->item_ids.empty()) {
        std::size_t per_call = 0;
        // The server's limit is asked for only when there is more than one item; a single item
        // fits in any request. A limit of 0 falls back to the default.
        if (live->item_ids.size() > 1) per_call = co_await opcua::max_monitored_items_per_call(*live->session);
        if (per_call == 0) per_call = kMonitoredItemsPerCallDefault;
        // For example, 2500 item ids with a per-call of 1000 are deleted in requests of 1000, 1000
        // and 500.
        for (std::size_t first = 0; first < live->item_ids.size(); first += per_call) {
            std::vector<std::uint32_t> chunk(
                live->item_ids.begin() + first,
                live->item_ids.begin() + std::min(live->item_ids.size(), first + per_call));
            try {
                co_await opcua::delete_monitored_items(live->session, *live->subscription_id, std::move(chunk));
            } catch (const opcua::OpcUaError&) {
                // These items may stay on the server; they are forgotten here all the same.
            }
        }
    }
    // Runs whether or not the deletes succeeded or a session existed, so the entry never keeps an
    // item id for these nodes.
    state->connections().update_entry(connection_id, [&](state::ConnectionEntry& entry) {
        for (const std::string& node_id : node_ids) entry.monitored_items.erase(node_id);
    });
}

}  // namespace qm::commands
