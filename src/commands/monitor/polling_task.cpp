#include "commands/monitor/polling_task.hpp"

#include <algorithm>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>
#include <optional>
#include <set>
#include <vector>

#include "commands/monitor/data_change_event.hpp"
#include "convert/node_id_text.hpp"
#include "opcua/error.hpp"
#include "opcua/services.hpp"
#include "state/task_handle.hpp"

namespace qm::commands {
namespace {

// The node id texts of the connection's monitored saved nodes.
std::vector<std::string> monitored_node_ids(const state::AppState& state, const std::string& connection_id) {
    return state.saved_nodes().collect(
        [&](const std::string&, const state::SavedNode& node) -> std::optional<std::string> {
            if (node.connection_id != connection_id || !node.monitored) return std::nullopt;
            return node.node_id;
        });
}

struct PollingTarget {
    std::vector<std::string> chosen;           // the monitored node id texts it was made from
    std::vector<opcua::NodeId> nodes;          // of those, the nodes that parse, in map order
    std::vector<std::string> node_id_texts;    // their texts as stored, in the same order
    std::vector<DataChangePrefix> prefixes;    // their events' common start, in the same order
};

// The target for the monitored node id texts. While they stay the same from cycle to cycle the target is kept, so
// that each node's event prefix is written once, not once per value.
void choose_polling_target(PollingTarget& target, std::vector<std::string> texts, const std::string& connection_id) {
    if (texts == target.chosen) return;
    target = PollingTarget{std::move(texts), {}, {}, {}};
    for (const std::string& text : target.chosen) {
        if (std::optional<opcua::NodeId> node = convert::try_parse_node_id(text)) {
            target.prefixes.push_back(data_change_prefix(connection_id, *node));
            target.nodes.push_back(std::move(*node));
            target.node_id_texts.push_back(text);
        }
    }
}

opcua::ReadRequest value_read(const std::vector<opcua::NodeId>& nodes) {
    opcua::ReadRequest request;
    request.max_age = 0;
    request.timestamps_to_return = opcua::TimestampsToReturn::Both;
    std::vector<opcua::ReadValueId> items;
    items.reserve(nodes.size());
    for (const opcua::NodeId& node : nodes)
        items.push_back(opcua::ReadValueId{node, static_cast<opcua::UInt32>(opcua::AttributeId::Value), {}, {}});
    request.nodes_to_read = opcua::Array<opcua::ReadValueId>(std::move(items));
    return request;
}

// One event per value, in item order, for the nodes still monitored once the Read has returned.
void emit_values(const state::AppState& state, AppHandle& app, const std::string& connection_id,
                 const PollingTarget& target, const opcua::ReadResponse& response) {
    const std::vector<std::string> still = monitored_node_ids(state, connection_id);
    const std::set<std::string> still_monitored(still.begin(), still.end());
    const std::size_t count = std::min(response.results.size(), target.nodes.size());
    for (std::size_t index = 0; index < count; ++index) {
        if (!still_monitored.contains(target.node_id_texts[index])) continue;
        emit_data_change(app, target.prefixes[index], response.results[index]);
    }
}

// Waits until the interval has passed since the cycle ended. A change of the interval wakes the wait, which then
// waits only for what is left of the new interval (nothing when that has passed already). False on an abort.
asio::awaitable<bool> wait_for_next_cycle(const state::AppState& state, asio::steady_timer& timer,
                                          std::chrono::steady_clock::time_point cycle_end) {
    while (true) {
        const std::chrono::milliseconds interval(polling_interval_ms(state.settings().poll_interval_ms));
        if (std::chrono::steady_clock::now() - cycle_end >= interval) co_return true;
        timer.expires_at(cycle_end + interval);
        // A wake and an abort both end the wait with operation_aborted; only the abort ends the task.
        std::error_code ended;
        co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ended));
        if (co_await state::abort_requested()) co_return false;
    }
}

asio::awaitable<void> polling_task(std::shared_ptr<state::AppState> state, std::shared_ptr<AppHandle> app,
                                   std::string connection_id) {
    // The task is started inside an update of its connection's entry, and may begin on that thread at once: it
    // first lets that update end.
    co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
    const auto sleep = std::make_shared<asio::steady_timer>(co_await asio::this_coro::executor);
    const state::TimerWakeList::Registration woken_on_change = state->poll_waits().add(sleep);
    PollingTarget target;
    while (true) {
        choose_polling_target(target, monitored_node_ids(*state, connection_id), connection_id);
        const std::shared_ptr<opcua::Session> session =
            state->connections()
                .with_entry(connection_id, [](const state::ConnectionEntry& entry) { return entry.session; })
                .value_or(nullptr);
        if (!session) co_return;

        if (!target.nodes.empty()) {
            std::optional<opcua::ReadResponse> response;
            try {
                response = co_await opcua::read(*session, value_read(target.nodes));
            } catch (const opcua::OpcUaError&) {
                // Tried again after the interval.
            }
            if (co_await state::abort_requested()) co_return;
            if (response) emit_values(*state, *app, connection_id, target, *response);
        }
        if (!co_await wait_for_next_cycle(*state, *sleep, std::chrono::steady_clock::now())) co_return;
    }
}

}  // namespace

std::uint32_t polling_interval_ms(std::uint32_t poll_interval_ms) {
    return std::max<std::uint32_t>(poll_interval_ms, 100);
}

void spawn_polling_task(std::shared_ptr<state::AppState> state, std::shared_ptr<AppHandle> app,
                        const std::string& connection_id) {
    std::optional<state::TaskHandle> released;
    state->connections().update_entry(connection_id, [&](state::ConnectionEntry& entry) {
        if (entry.monitor_task && !entry.monitor_task->is_finished()) return;
        released.swap(entry.monitor_task);
        entry.monitor_task = state::TaskHandle::spawn(polling_task(state, app, connection_id));
    });
}

}  // namespace qm::commands
