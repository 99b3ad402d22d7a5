/*
 * Holds a session's shared state and runs its event loop on a strand. The static entry points take
 * a shared pointer and hop onto that strand, so the core stays alive while they wait. Values read
 * from other threads (channel, authentication token, timeout, last error) are guarded by mutex_;
 * state_ is read with load(). Every state change cancels state_changed_, and waiters loop to check
 * the state again. stop records the goodbye deadline; finish sets the final state once and signals
 * ended_, which disconnect awaits.
 */
#include "opcua/session_core.hpp"

#include "opcua/cancellable_wait.hpp"
#include "opcua/generated/status_codes.hpp"
#include "opcua/strand_hop.hpp"

#include <asio/post.hpp>

#include <string>

namespace qm::opcua::detail {

// With what_was_missed "Publish answer" and 3000 ms, the text reads "The server stopped answering
// (no Publish answer within 3000 ms)".
OpcUaError server_silent(std::string_view what_was_missed, std::chrono::milliseconds waited) {
    return OpcUaError(status::BadConnectionClosed, "The server stopped answering (no " + std::string(what_was_missed) +
                                                       " within " + std::to_string(waited.count()) + " ms)");
}

// The timer is set to never expire, so a wait on it ends only by cancel.
SessionCore::Signal::Signal(const asio::any_io_executor& strand)
    : timer_(strand, asio::steady_timer::time_point::max()) {}

// The flag is set before the cancel, so each woken waiter sees it, and later waits return at once.
void SessionCore::Signal::set() {
    set_ = true;
    timer_.cancel();
}

asio::awaitable<void> SessionCore::Signal::wait() {
    while (!set_) co_await wait_unless_cancelled(timer_);
}

// server_certificate_ is initialised from endpoint_ after the move into it, so endpoint_ must be
// declared before server_certificate_.
SessionCore::SessionCore(asio::any_io_executor executor, ClientConfig config, EndpointDescription endpoint, Url url,
                         UserIdentity identity, UserTokenChoice token, SessionCredentials credentials,
                         std::vector<EndpointDescription> discovery_endpoints)
    : config_(std::move(config)),
      endpoint_(std::move(endpoint)),
      url_(std::move(url)),
      identity_(std::move(identity)),
      token_(std::move(token)),
      credentials_(std::move(credentials)),
      discovery_endpoints_(std::move(discovery_endpoints)),
      server_certificate_(endpoint_.server_certificate),
      strand_(asio::make_strand(executor)),
      wake_(strand_),
      state_changed_(strand_, asio::steady_timer::time_point::max()),
      stop_(strand_),
      ended_(strand_),
      publish_wakes_{asio::steady_timer(strand_), asio::steady_timer(strand_), asio::steady_timer(strand_)},
      publish_watch_(strand_),
      subscriptions_(std::make_shared<SubscriptionSet>()) {}

asio::awaitable<void> SessionCore::event_loop(LoopOwner owner) {
    // Set before the hop to the strand. From then on a stop leaves finishing to the loop instead
    // of finishing at once.
    owner.core()->loop_started_ = true;
    co_await on_strand(owner.core()->strand_, run(owner.core()));
}

asio::awaitable<bool> SessionCore::wait_connected(std::shared_ptr<SessionCore> self) {
    co_return co_await on_strand(self->strand_, wait_connected_on_strand(self));
}

asio::awaitable<void> SessionCore::disconnect(std::shared_ptr<SessionCore> self, Clock::time_point goodbye_deadline) {
    co_await on_strand(self->strand_, disconnect_on_strand(self, goodbye_deadline));
}

// Posted because this runs from ~Session on any thread. The lambda holds the core alive until stop
// has run.
void SessionCore::request_stop() {
    asio::post(strand_, [self = shared_from_this()] { self->stop(Clock::now() + kGoodbyeBudget); });
}

std::pair<std::shared_ptr<SecureChannel>, NodeId> SessionCore::usable_channel() const {
    std::lock_guard lock(mutex_);
    // All three are needed: a Connected state can briefly hold a channel that has just closed.
    if (state_.load() != SessionState::Connected || !channel_ || !channel_->is_open()) {
        throw OpcUaError(status::BadNotConnected, std::string(kNotConnectedText));
    }
    return {channel_, authentication_token_};
}

asio::awaitable<std::optional<std::pair<std::shared_ptr<SecureChannel>, NodeId>>> SessionCore::usable_channel_after(
    std::shared_ptr<SessionCore> self, std::shared_ptr<SecureChannel> lost) {
    co_return co_await on_strand(self->strand_, self->usable_channel_after_on_strand(std::move(lost)));
}

asio::awaitable<std::optional<std::pair<std::shared_ptr<SecureChannel>, NodeId>>>
SessionCore::usable_channel_after_on_strand(std::shared_ptr<SecureChannel> lost) {
    // Keeps the core alive across the waits below.
    auto self = shared_from_this();
    // The new channel is in place before the state says Connected (see connect_phase), and the loss of `lost` leads
    // to a state change (Reconnecting) unless the session ends first.
    for (;;) {
        const SessionState state = state_.load();
        if (state == SessionState::GaveUp || state == SessionState::Closed) co_return std::nullopt;
        if (state == SessionState::Connected) {
            std::lock_guard lock(mutex_);
            if (channel_ && channel_ != lost && channel_->is_open())
                co_return std::make_pair(channel_, authentication_token_);
        }
        // Any state change, including a move to Connected on the wrong channel, leads to another
        // check.
        co_await wait_unless_cancelled(state_changed_);
    }
}

std::optional<OpcUaError> SessionCore::last_error() const {
    std::lock_guard lock(mutex_);
    return last_error_;
}

double SessionCore::revised_timeout_ms() const {
    std::lock_guard lock(mutex_);
    return revised_timeout_ms_;
}

void SessionCore::set_state(SessionState state) {
    state_ = state;
    // Cancelling wakes every current waiter on state_changed_; each loops and checks the state
    // again.
    state_changed_.cancel();
    wake_publishers();
}

NodeId SessionCore::authentication_token() const {
    std::lock_guard lock(mutex_);
    return authentication_token_;
}

std::shared_ptr<SecureChannel> SessionCore::channel() const {
    std::lock_guard lock(mutex_);
    return channel_;
}

void SessionCore::finish(SessionState state) {
    // Only the first call counts; later ones cannot overwrite the final state.
    if (ended_.is_set()) return;
    set_state(state);
    ended_.set();
}

void SessionCore::stop(Clock::time_point goodbye_deadline) {
    // The first deadline wins. A disconnect with its own deadline followed by ~Session's request
    // keeps the disconnect's deadline.
    if (!stop_requested_) goodbye_deadline_ = goodbye_deadline;
    stop_requested_ = true;
    stop_.set();
    wake_.cancel();
    // A loop that never started cannot finish itself, so the stop finishes here. Otherwise
    // disconnect and wait_connected would wait forever.
    if (!loop_started_.load()) finish(SessionState::Closed);
}

asio::awaitable<void> SessionCore::run(std::shared_ptr<SessionCore> self) { co_await self->run_on_strand(); }

asio::awaitable<void> SessionCore::run_on_strand() {
    // A stop that came before the loop started ends the loop at once.
    if (stop_requested_) {
        finish(SessionState::Closed);
        co_return;
    }
    try {
        // connect_phase has already set the final state when it does not connect.
        if (co_await connect_phase(false, false) != Outcome::Connected) co_return;
        using namespace asio::experimental::awaitable_operators;
        // Whichever of the two ends first cancels the other. Index 0 is supervise's result, and
        // false returns without CloseSession.
        const auto ended = co_await (supervise() || publish_workers());
        if (ended.index() == 0 && !std::get<0>(ended)) co_return;
        co_await close_on_server(channel());
        finish(SessionState::Closed);
    } catch (...) {
        // Aborted: drop the connection at once.
        if (auto current = channel()) current->abort();
        // Still Connecting means the session never connected, so it gave up; otherwise it counts
        // as closed.
        finish(state_.load() == SessionState::Connecting ? SessionState::GaveUp : SessionState::Closed);
    }
}

asio::awaitable<void> SessionCore::close_on_server(std::shared_ptr<SecureChannel> channel) {
    if (!channel) co_return;
    // The call's time-out is what is left of the goodbye budget.
    const std::chrono::milliseconds timeout = timeout_within(time_left(goodbye_deadline_));
    if (channel->is_open()) {
        CloseSessionRequest request;
        {
            std::lock_guard lock(mutex_);
            request.request_header.authentication_token = authentication_token_;
        }
        request.delete_subscriptions = true;
        if (timeout.count() > 0) {
            bool answered = true;
            try {
                co_await channel->call(std::move(request), CallOptions{timeout, {}});
            } catch (const OpcUaError& error) {
                // Only a time-out counts as unanswered. Any other error is an answer, so the
                // channel is still closed in order.
                answered = StatusCode(error.status().code()) != status::BadTimeout;
            }
            // An unanswered CloseSession skips the orderly close and goes straight to abort.
            if (answered) co_await channel->close(time_left(goodbye_deadline_));
        } else {
            // No time left to wait for the answer: the server still learns that the session is over, rather than
            // keeping it until it expires.
            try {
                co_await channel->send_unanswered(std::move(request), kUnansweredSendWait);
            } catch (const OpcUaError&) {
                // The channel closed meanwhile.
            }
        }
    }
    // Runs in every case, after an orderly close too.
    channel->abort();
}

asio::awaitable<bool> SessionCore::wait_connected_on_strand(std::shared_ptr<SessionCore> self) {
    while (self->state_.load() == SessionState::Connecting) co_await wait_unless_cancelled(self->state_changed_);
    const SessionState state = self->state_.load();
    // Reconnecting counts as true because the session had connected before.
    co_return state == SessionState::Connected || state == SessionState::Reconnecting;
}

asio::awaitable<void> SessionCore::disconnect_on_strand(std::shared_ptr<SessionCore> self,
                                                        Clock::time_point goodbye_deadline) {
    // stop finishes at once when the loop never started, so ended_ is set and this wait does not
    // hang.
    self->stop(goodbye_deadline);
    co_await self->ended_.wait();
}

}  // namespace qm::opcua::detail
