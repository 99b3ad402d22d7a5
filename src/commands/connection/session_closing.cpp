#include "commands/connection/session_closing.hpp"

#include <optional>
#include <vector>

#include "commands/connection/connection_texts.hpp"
#include "commands/monitor/connection_monitoring.hpp"
#include "commands/support/command_error.hpp"
#include "opcua/error.hpp"
#include "opcua/session.hpp"
#include "opcua/subscription_services.hpp"
#include "state/app_state.hpp"

namespace qm::commands {
namespace {

struct LiveParts {
    std::shared_ptr<opcua::Session> session;
    std::optional<std::uint32_t> subscription_id;
    std::vector<std::uint32_t> monitored_item_ids;
};

asio::awaitable<void> delete_subscription(std::shared_ptr<opcua::Session> session, std::uint32_t subscription_id,
                                          std::vector<std::uint32_t> monitored_item_ids) {
    try {
        if (!monitored_item_ids.empty())
            co_await opcua::delete_monitored_items(session, subscription_id, std::move(monitored_item_ids));
    } catch (const opcua::OpcUaError&) {
        // The items end with the session on the server.
    }
    try {
        std::vector<std::uint32_t> subscription_ids{subscription_id};
        co_await opcua::delete_subscriptions(session, std::move(subscription_ids));
    } catch (const opcua::OpcUaError&) {
        // The subscription ends with the session on the server.
    }
}

}  // namespace

asio::awaitable<void> close_session(std::shared_ptr<state::AppState> state, std::string connection_id) {
    stop_connection_monitoring(*state, connection_id);

    const std::optional<LiveParts> live =
        state->connections().with_entry(connection_id, [](const state::ConnectionEntry& entry) {
            LiveParts parts{entry.session, entry.subscription_id, {}};
            entry.monitored_items.for_each(
                [&](const std::string&, std::uint32_t item) { parts.monitored_item_ids.push_back(item); });
            return parts;
        });
    if (!live) throw CommandError(connection_not_found(connection_id));

    if (live->session) {
        if (live->subscription_id) {
            co_await delete_subscription(live->session, *live->subscription_id, live->monitored_item_ids);
        }
        co_await live->session->disconnect();
    }

    std::optional<ReplacedLiveParts> ended;
    state->connections().update_entry(connection_id, [&](state::ConnectionEntry& entry) {
        ended = take_live_parts(entry, std::string(state::kStatusDisconnected));
    });
    // The loop has ended with the disconnect; an entry that held a loop without a session loses it here too.
    if (ended && ended->event_loop) ended->event_loop->abort();
}

ReplacedLiveParts take_live_parts(state::ConnectionEntry& entry, std::string status) {
    ReplacedLiveParts taken{std::move(entry.session), std::move(entry.event_loop)};
    entry.session.reset();
    entry.event_loop.reset();
    entry.connected = false;
    entry.status = std::move(status);
    entry.subscription_id.reset();
    entry.monitored_items.clear();
    return taken;
}

}  // namespace qm::commands
