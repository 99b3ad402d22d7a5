/*
 * Supervises a running session: it sleeps for the keep-alive interval, reads the server's current
 * time, and reconnects when the channel is lost or the server reports the session gone. A
 * reconnect that had to create a new session also re-makes the subscriptions. Everything runs on
 * the strand, which is why stop_requested_ and channel_lost_ are read without a lock. Cancelling
 * wake_ ends the sleep early.
 */
#include "opcua/session_core.hpp"

#include "opcua/cancellable_wait.hpp"
#include "opcua/generated/node_ids.hpp"
#include "opcua/generated/status_codes.hpp"

namespace qm::opcua::detail {
namespace {

// These statuses mean the server no longer has the session, so reactivating it would fail.
bool is_session_gone(StatusCode status) {
    const StatusCode code(status.code());
    return code == status::BadSessionIdInvalid || code == status::BadSessionClosed ||
           code == status::BadSessionNotActivated;
}

}  // namespace

asio::awaitable<void> SessionCore::sleep(std::chrono::milliseconds duration) {
    // Returns at once when the channel is already lost or a stop was asked for, so supervise acts
    // without waiting a full interval.
    if (stop_requested_ || channel_lost_) co_return;
    wake_.expires_after(duration);
    co_await wait_unless_cancelled(wake_);
}

asio::awaitable<ReadResponse> SessionCore::keep_alive(SecureChannel& channel, std::chrono::milliseconds read_timeout) {
    ReadRequest request;
    {
        std::lock_guard lock(mutex_);
        request.request_header.authentication_token = authentication_token_;
    }
    request.timestamps_to_return = TimestampsToReturn::Neither;
    // The keep-alive is a single read of the server's current time, with no timestamps asked for.
    request.nodes_to_read = std::vector<ReadValueId>{ReadValueId{
        NodeId(0, node_ids::Server_ServerStatus_CurrentTime), static_cast<UInt32>(AttributeId::Value), {}, {}}};
    co_return co_await channel.call(std::move(request), CallOptions{read_timeout, {}, true});
}

KeepAliveTiming SessionCore::keep_alive_timing_now() const {
    return keep_alive_timing(revised_timeout_ms(), config_.session_timeout_ms, config_.keep_alive_fraction,
                             config_.request_timeout);
}

asio::awaitable<bool> SessionCore::supervise() {
    while (true) {
        // The timing is recomputed every round because a reconnect can change the revised session
        // timeout.
        co_await sleep(keep_alive_timing_now().interval);
        if (stop_requested_) co_return true;
        const std::shared_ptr<SecureChannel> current = channel();
        bool lost = channel_lost_ || !current || !current->is_open();
        bool session_gone = false;
        if (!lost) {
            const std::chrono::milliseconds read_timeout = keep_alive_timing_now().read_timeout;
            std::optional<OpcUaError> late;
            try {
                // Nothing means a stop was asked for, and true then has the session closed on the
                // server.
                if (!co_await until_stopped(keep_alive(*current, read_timeout))) co_return true;
            } catch (const OpcUaError& error) {
                // Only a time-out counts as silence; other failures leave the loss to be judged by
                // is_open below.
                if (StatusCode(error.status().code()) == status::BadTimeout)
                    late = server_silent("answer to the keep-alive read", response_wait(read_timeout));
                session_gone = is_session_gone(error.status());
            }
            // The calls waiting meanwhile get their answers or fail at their own time-outs; the background requests
            // still waiting fail with the silence when the server stays silent.
            if (late && !co_await until_stopped(current->drop_if_silent(std::move(*late)))) co_return true;
            // drop_if_silent may have closed the channel; this check decides whether it is lost.
            lost = !current->is_open();
        }
        if (!lost && !session_gone) continue;
        if (current) current->abort();
        set_state(SessionState::Reconnecting);
        // `lost` decides whether reactivation is allowed: a dropped channel reactivates the
        // session on a new one, while BadSessionClosed on an open channel gives
        // connect_phase(false, true) and so a new session.
        if (co_await connect_phase(lost, true) != Outcome::Connected) co_return false;
        // Only a new session lacks the old subscriptions.
        if (session_is_new_) co_await recreate_subscriptions();
    }
}

}  // namespace qm::opcua::detail
