#pragma once

// What a Session shares with its event loop (see session.hpp); private to the session's sources. The members are
// defined by concern: session_core.cpp holds the state, stopping and the loop's life, session_connect.cpp the
// channel, CreateSession, ActivateSession and their retries, session_keep_alive.cpp the keep-alive reads and
// reconnects, session_publish.cpp the Publish workers, the watch over their answers and the re-made subscriptions.
//
// Two locking rules:
// - On the strand only: everything the loop changes as it runs (the timers, the Signals, the flags and counters
//   below "On the strand", the credentials and the endpoints they were checked with). The loop, its Publish
//   workers and every callback posted by the channel or the subscription set run on the strand, so these take
//   no lock and are never touched from a caller's thread.
// - Under mutex_: what callers read from any thread (the channel, the authentication token, the server nonce, the
//   revised timeout, the last error). The loop writes them on the strand, always holding the mutex.
// Besides these, state_ and loop_started_ are atomics, the const members never change, and the subscription set
// locks itself.

#include "opcua/client_config.hpp"
#include "opcua/error.hpp"
#include "opcua/generated/types.hpp"
#include "opcua/publish_outcome.hpp"
#include "opcua/secure_channel.hpp"
#include "opcua/session.hpp"
#include "opcua/session_credentials.hpp"
#include "opcua/subscription_set.hpp"
#include "opcua/timing.hpp"
#include "opcua/url.hpp"
#include "opcua/user_identity.hpp"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace qm::opcua::detail {

// What the background requests still waiting on a channel (keep-alive read, Publish) fail with when the session
// gives the server up as silent.
OpcUaError server_silent(std::string_view what_was_missed, std::chrono::milliseconds waited);

class SessionCore : public std::enable_shared_from_this<SessionCore> {
public:
    using Clock = std::chrono::steady_clock;

    SessionCore(asio::any_io_executor executor, ClientConfig config, EndpointDescription endpoint, Url url,
                UserIdentity identity, UserTokenChoice token, SessionCredentials credentials,
                std::vector<EndpointDescription> discovery_endpoints);

    // Lets the publish workers know when subscriptions come or go. Called once the core is shared.
    void watch_subscriptions();

    // Owns the core for the event loop's coroutine. When the loop is dropped without ever having run, the
    // session ends as closed, so that nobody waits for it in vain.
    class LoopOwner {
    public:
        explicit LoopOwner(std::shared_ptr<SessionCore> core) : core_(std::move(core)) {}
        LoopOwner(LoopOwner&&) noexcept = default;
        LoopOwner& operator=(LoopOwner&&) = delete;
        ~LoopOwner() {
            if (core_ && !core_->loop_started_.load()) core_->request_stop();
        }
        const std::shared_ptr<SessionCore>& core() const { return core_; }

    private:
        std::shared_ptr<SessionCore> core_;
    };

    // The event loop. Its frame owns the core from the moment it is made.
    static asio::awaitable<void> event_loop(LoopOwner owner);
    static asio::awaitable<bool> wait_connected(std::shared_ptr<SessionCore> self);
    static asio::awaitable<void> disconnect(std::shared_ptr<SessionCore> self, Clock::time_point goodbye_deadline);

    // From any thread: the loop closes the session and ends; nobody waits for it.
    void request_stop();

    std::pair<std::shared_ptr<SecureChannel>, NodeId> usable_channel() const;
    // Waits until the session is connected again on a channel other than `lost` and gives that channel with the
    // authentication token; nothing when the session gives up or ends first.
    static asio::awaitable<std::optional<std::pair<std::shared_ptr<SecureChannel>, NodeId>>> usable_channel_after(
        std::shared_ptr<SessionCore> self, std::shared_ptr<SecureChannel> lost);
    SessionState state() const { return state_.load(); }
    std::optional<OpcUaError> last_error() const;
    const EndpointDescription& endpoint() const { return endpoint_; }
    SubscriptionSet& subscriptions() const { return *subscriptions_; }
    double revised_timeout_ms() const;

private:
    // A flag that coroutines on one strand can wait for; once set it stays set.
    class Signal {
    public:
        explicit Signal(const asio::any_io_executor& strand);
        bool is_set() const { return set_; }
        void set();
        // Ends when the flag is set; throws operation_aborted when the waiting coroutine is cancelled.
        asio::awaitable<void> wait();

    private:
        asio::steady_timer timer_;
        bool set_ = false;
    };

    // A channel with the number that tells its close notice from that of any other channel of the session.
    struct OpenedChannel {
        std::shared_ptr<SecureChannel> channel;
        std::uint64_t generation = 0;
    };

    enum class Outcome { Connected, Stopped, GaveUp };

    class OutstandingPublish;

    // ---- The state and the loop's life (session_core.cpp) ----

    void set_state(SessionState state);
    NodeId authentication_token() const;
    std::shared_ptr<SecureChannel> channel() const;
    // The loop has ended (or will never run): the final state, and whoever waits for the end is woken.
    void finish(SessionState state);
    // The first stop's deadline holds for the goodbye (see close_on_server).
    void stop(Clock::time_point goodbye_deadline);

    // Runs the operation until it ends or the session is asked to stop: nothing when it stopped first (the
    // operation is then cancelled). The operation's own failure is rethrown.
    template <class T>
    asio::awaitable<std::optional<T>> until_stopped(asio::awaitable<T> operation) {
        using namespace asio::experimental::awaitable_operators;
        std::optional<T> result;
        std::exception_ptr failure;
        const auto outcome = co_await ([](asio::awaitable<T> operation, std::optional<T>& result,
                                          std::exception_ptr& failure) -> asio::awaitable<void> {
            try {
                result.emplace(co_await std::move(operation));
            } catch (...) {
                failure = std::current_exception();
            }
        }(std::move(operation), result, failure) || stop_.wait());
        if (outcome.index() == 1) co_return std::nullopt;
        if (failure) std::rethrow_exception(failure);
        co_return result;
    }

    static asio::awaitable<void> run(std::shared_ptr<SessionCore> self);
    asio::awaitable<void> run_on_strand();
    // CloseSession and CloseSecureChannel within what is left of the goodbye's budget; then the channel is
    // dropped. Without time left CloseSession is sent without waiting for its answer; then, or when CloseSession
    // goes unanswered, the connection is dropped at once.
    asio::awaitable<void> close_on_server(std::shared_ptr<SecureChannel> channel);
    static asio::awaitable<bool> wait_connected_on_strand(std::shared_ptr<SessionCore> self);
    asio::awaitable<std::optional<std::pair<std::shared_ptr<SecureChannel>, NodeId>>> usable_channel_after_on_strand(
        std::shared_ptr<SecureChannel> lost);
    static asio::awaitable<void> disconnect_on_strand(std::shared_ptr<SessionCore> self,
                                                      Clock::time_point goodbye_deadline);

    // ---- Connecting (session_connect.cpp) ----

    void remember_failure(const OpcUaError& error);
    // Makes the channel the session's own. Only its close notice counts from now on.
    void use_channel(OpenedChannel opened);
    void channel_closed(std::uint64_t generation);
    asio::awaitable<OpenedChannel> open_channel();
    // On a secured channel, a refusal the server sends when it does not accept our certificate is thrown with
    // what it most likely means; anything else as it is.
    [[noreturn]] void rethrow_telling_refusal(const OpcUaError& error) const;
    // A session service call whose refusal on a secured channel says what it most likely means.
    template <Structure Request>
    asio::awaitable<ResponseFor_t<Request>> call_telling_refusal(SecureChannel& channel, Request request);
    asio::awaitable<void> create_session(SecureChannel& channel);
    asio::awaitable<void> activate_session(SecureChannel& channel);
    // A server may come back from a restart with another certificate. When the session relies on the server's
    // certificate (a secured channel, an encrypted password), a reconnect asks for it again and has the
    // certificate store check a new one as on the first connect: a refusal fails the attempt, an accepted one
    // replaces the session's credentials.
    asio::awaitable<void> check_server_certificate_again();
    // One attempt: a new channel, then (when a session exists) its reactivation on that channel, else a new
    // session. The channel is aborted when the attempt fails.
    asio::awaitable<OpenedChannel> connect_attempt(bool may_reactivate, bool reconnecting);
    // The attempt and its retries. The session is usable afterwards; throws the last attempt's OpcUaError.
    asio::awaitable<OpenedChannel> connect(bool may_reactivate, bool reconnecting);
    // Connects (or reconnects) unless the session is asked to stop first; ends the loop's state otherwise.
    asio::awaitable<Outcome> connect_phase(bool may_reactivate, bool reconnecting);

    // ---- Keep-alive (session_keep_alive.cpp) ----

    // Sleeps until the time passes, the session is asked to stop or its channel is lost.
    asio::awaitable<void> sleep(std::chrono::milliseconds duration);
    asio::awaitable<ReadResponse> keep_alive(SecureChannel& channel, std::chrono::milliseconds read_timeout);
    KeepAliveTiming keep_alive_timing_now() const;
    // Keeps the session alive and reconnects it. Ends true when the session is to be closed on the server,
    // false when reconnecting gave up or was stopped (the final state is then set).
    asio::awaitable<bool> supervise();

    // ---- Publishing (session_publish.cpp) ----

    // Also wakes the watch over the Publish answers: what is owed depends on the state and the subscriptions.
    void wake_publishers();
    // kMaxPublishRequests workers, each keeping at most one Publish outstanding, and the watch over their
    // answers; they never end by themselves.
    asio::awaitable<void> publish_workers();
    // While Publish requests are outstanding on a connected session, the server must answer one of them within
    // publish_answer_wait; when it does not, the channel is taken as lost (as after a failed keep-alive read, and
    // like it only once the calls waiting then have ended and nothing was heard from the server meanwhile).
    asio::awaitable<void> publish_watch();
    bool may_publish(std::size_t worker) const;
    // Waits until woken (a state change, a change of subscriptions) or the time has passed.
    asio::awaitable<void> publish_pause(std::size_t worker, asio::steady_timer::duration longest);
    asio::awaitable<void> publish_worker(std::size_t worker);
    // Runs the callbacks in the order of the message, skipping items deleted meanwhile; a failing callback does
    // not stop the others.
    static void deliver(const std::vector<DataChangeDelivery>& deliveries);
    // A new session has none of the old one's subscriptions: each is made again with its items (one
    // CreateMonitoredItems per subscription and timestamps choice), and the set maps the callers' ids to the
    // new ones. What fails is left: a subscription that could not be made gets no data.
    asio::awaitable<void> recreate_subscriptions();
    asio::awaitable<void> recreate_items(SecureChannel& channel, UInt32 id, UInt32 server_id,
                                         std::vector<SubscriptionToRecreate::Item> items);

    const ClientConfig config_;
    const EndpointDescription endpoint_;
    const Url url_;
    const UserIdentity identity_;
    const UserTokenChoice token_;
    // On the strand: replaced when a reconnect finds the server with another certificate that the store accepts.
    SessionCredentials credentials_;
    // The endpoints of GetEndpoints at the session's URL: a signed CreateSession answer must list the same.
    std::vector<EndpointDescription> discovery_endpoints_;
    ByteString server_certificate_;  // the one the credentials were made for
    asio::strand<asio::any_io_executor> strand_;
    std::atomic<bool> loop_started_{false};
    std::atomic<SessionState> state_{SessionState::Connecting};

    // On the strand.
    asio::steady_timer wake_;           // the keep-alive sleep; cancelled on stop and on a lost channel
    asio::steady_timer state_changed_;  // cancelled on every state change
    Signal stop_;                       // the session was asked to stop
    Signal ended_;                      // the loop has ended (or will never run)
    bool stop_requested_ = false;
    Clock::time_point goodbye_deadline_;  // set by the first stop
    bool channel_lost_ = false;           // the current channel has closed
    std::uint64_t channel_generation_ = 0;
    std::uint64_t current_generation_ = 0;
    bool session_is_new_ = true;  // the last connect created the session (rather than reactivating)
    std::array<asio::steady_timer, kMaxPublishRequests> publish_wakes_;  // one per publish worker
    std::size_t allowed_publish_requests_ = kMaxPublishRequests;
    bool no_subscription_on_server_ = false;  // the server answered BadNoSubscription; cleared by a change
    std::size_t publishes_outstanding_ = 0;
    Clock::time_point publish_heard_at_;  // the last Publish answer, or the first request after none was owed
    asio::steady_timer publish_watch_;    // the watch's wait; cancelled when a Publish is owed again
    const std::shared_ptr<SubscriptionSet> subscriptions_;

    // Under the mutex.
    mutable std::mutex mutex_;
    std::shared_ptr<SecureChannel> channel_;
    NodeId authentication_token_;
    ByteString server_nonce_;
    double revised_timeout_ms_ = 0;
    std::optional<OpcUaError> last_error_;
};

}  // namespace qm::opcua::detail
