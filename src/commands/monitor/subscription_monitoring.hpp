#pragma once
// Subscription monitoring of one connection: its one OPC UA subscription, shared by all its monitored saved
// nodes, one monitored item per node on its Value attribute, and the callback that turns every notified value
// into a "data-change" event. Every failure is a CommandError with the text the page shows.
#include <asio/awaitable.hpp>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/app_handle.hpp"
#include "opcua/subscription_set.hpp"
#include "state/app_state.hpp"

namespace qm::commands {

// The fixed request: publishing every 1000 ms, lifetime count 30, keep-alive count 10, no limit per publish.
opcua::SubscriptionParameters monitoring_subscription_parameters();

// The functions below change one connection's live monitoring; the caller holds the connection's monitoring lock
// (`held`, from state.monitoring_locks()) for its whole command, so that the commands on one connection's
// monitoring run one after the other: a check and the change that follows it are never split by another command.

// The connection's subscription id, made when it has none. Fails with the texts of session_for_connection or
// "failed to create subscription: {}" (the stack's text).
asio::awaitable<std::uint32_t> start_subscription(const state::LifecycleLock& held,
                                                  std::shared_ptr<state::AppState> state,
                                                  std::shared_ptr<AppHandle> app, std::string connection_id);

// A monitored item for the node id text (as the saved node stores it) unless it has one. Fails with the texts
// of session_for_connection, "no active subscription", "invalid node id '{}': {}", the stack's text, "server
// returned no monitored item", or "{status}: the server refused to monitor node '{}'" when the item's result
// is Bad (the node is then not recorded as monitored).
asio::awaitable<void> add_monitored_items(const state::LifecycleLock& held, std::shared_ptr<state::AppState> state,
                                          std::string connection_id, std::string node_id);

// How many items one CreateMonitoredItems request of add_monitored_items_in_chunks carries when the server
// states no limit of its own.
inline constexpr std::size_t kMonitoredItemsPerCallDefault = 1000;

// Monitored items for many node id texts, sent in requests of at most `per_call` items (0: the default above).
// Each node ends as add_monitored_items leaves it: one already monitored, repeated or not parsable is not sent,
// one the server refuses (a Bad result) is not recorded, and a request that fails leaves its nodes without
// items while the other requests go on. Fails only, with the texts of add_monitored_items, when the connection
// has no session or no subscription, before anything is sent.
asio::awaitable<void> add_monitored_items_in_chunks(const state::LifecycleLock& held,
                                                    std::shared_ptr<state::AppState> state, std::string connection_id,
                                                    std::vector<std::string> node_ids, std::size_t per_call);

// Deletes the node's monitored item on the server when the connection has one for it (the answer is not looked
// at) and forgets it. Never fails.
asio::awaitable<void> unmonitor(const state::LifecycleLock& held, std::shared_ptr<state::AppState> state,
                                std::string connection_id, std::string node_id);

// unmonitor for many node id texts: the items the connection has for them are deleted in requests of at most the
// server's MaxMonitoredItemsPerCall (else the default above) and forgotten. Never fails.
asio::awaitable<void> unmonitor_all(const state::LifecycleLock& held, std::shared_ptr<state::AppState> state,
                                    std::string connection_id, std::vector<std::string> node_ids);

// The data-change callback of one connection's subscription.
opcua::DataChangeCallback data_change_callback(std::shared_ptr<AppHandle> app, std::string connection_id);

}  // namespace qm::commands
