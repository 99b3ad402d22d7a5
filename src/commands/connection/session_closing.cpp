#include "commands/connection/session_closing.hpp"

#include <chrono>
#include <optional>
#include <vector>

#include "commands/connection/connection_texts.hpp"
#include "commands/monitor/connection_monitoring.hpp"
#include "commands/support/command_error.hpp"
#include "opcua/error.hpp"
#include "opcua/generated/status_codes.hpp"
#include "opcua/session.hpp"
#include "opcua/subscription_services.hpp"
#include "opcua/timing.hpp"
#include "state/app_state.hpp"

namespace qm::commands {
namespace {

struct LiveParts {
    std::shared_ptr<opcua::Session> session;
    std::optional<std::uint32_t> subscription_id;
    std::vector<std::uint32_t> monitored_item_ids;
};

// The goodbye requests share one budget. A server already known to be gone (the session is not connected), or
// one that let a goodbye request time out or lost its channel meanwhile, gets no further goodbye request waited
// for: the session's disconnect then has no time left and sends CloseSession without waiting for its answer.
class Goodbye {
public:
    explicit Goodbye(const opcua::Session& session)
        : deadline_(std::chrono::steady_clock::now() + opcua::kGoodbyeBudget),
          gone_(session.state() != opcua::SessionState::Connected) {}

    // The options of the next goodbye request; nothing when it is to be skipped.
    std::optional<opcua::CallOptions> next_call() const {
        if (gone_) return std::nullopt;
        const std::chrono::milliseconds timeout = opcua::timeout_within(opcua::time_left(deadline_));
        if (timeout.count() <= 0) return std::nullopt;
        return opcua::CallOptions{timeout, {}};
    }

    void failed(const opcua::OpcUaError& error) {
        const opcua::StatusCode code(error.status().code());
        gone_ = gone_ || code == opcua::status::BadTimeout || code == opcua::status::BadNotConnected ||
                code == opcua::status::BadConnectionClosed;
    }

    // What the session's own goodbye (CloseSession, closing the channel) may use.
    std::chrono::steady_clock::time_point deadline() const {
        return gone_ ? std::chrono::steady_clock::now() : deadline_;
    }

private:
    std::chrono::steady_clock::time_point deadline_;
    bool gone_;
};

// Failures are ignored: the items and the subscription end with the session on the server.
asio::awaitable<void> delete_subscription(std::shared_ptr<opcua::Session> session, std::uint32_t subscription_id,
                                          std::vector<std::uint32_t> monitored_item_ids, Goodbye& goodbye) {
    if (const auto options = goodbye.next_call(); options && !monitored_item_ids.empty()) {
        try {
            co_await opcua::delete_monitored_items(session, subscription_id, std::move(monitored_item_ids), *options);
        } catch (const opcua::OpcUaError& error) {
            goodbye.failed(error);
        }
    }
    if (const auto options = goodbye.next_call()) {
        try {
            std::vector<std::uint32_t> subscription_ids{subscription_id};
            co_await opcua::delete_subscriptions(session, std::move(subscription_ids), *options);
        } catch (const opcua::OpcUaError& error) {
            goodbye.failed(error);
        }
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
        Goodbye goodbye(*live->session);
        if (live->subscription_id) {
            co_await delete_subscription(live->session, *live->subscription_id, live->monitored_item_ids, goodbye);
        }
        co_await live->session->disconnect(goodbye.deadline());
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
