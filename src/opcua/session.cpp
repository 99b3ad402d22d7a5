#include "opcua/session.hpp"

#include "opcua/blocking_work.hpp"
#include "opcua/crypto/digest_random.hpp"
#include "opcua/discovery.hpp"
#include "opcua/endpoint_choice.hpp"
#include "opcua/generated/node_ids.hpp"
#include "opcua/generated/status_codes.hpp"
#include "opcua/publish_outcome.hpp"
#include "opcua/retry.hpp"
#include "opcua/session_credentials.hpp"
#include "opcua/session_security.hpp"
#include "opcua/strand_hop.hpp"
#include "opcua/subscription_services.hpp"
#include "opcua/timing.hpp"

#include <asio/co_spawn.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <exception>
#include <mutex>
#include <string_view>
#include <system_error>

namespace qm::opcua {
namespace detail {

namespace {

std::vector<std::uint8_t> random_nonce() { return crypto::random_bytes(kMinimumSessionNonceSize); }

// Failures that another attempt cannot mend: the server refused who we are or how we log on.
bool is_refusal(const OpcUaError& error) {
    const StatusCode code(error.status().code());
    return code == status::BadUserAccessDenied || code == status::BadIdentityTokenInvalid ||
           code == status::BadIdentityTokenRejected || code == status::BadSecurityPolicyRejected ||
           code == status::BadCertificateInvalid || code == status::BadSecurityChecksFailed;
}

// What a server answers CreateSession with when it does not accept the client's certificate.
bool refuses_client_certificate(StatusCode status) {
    const StatusCode code(status.code());
    return code == status::BadSecurityChecksFailed || code == status::BadCertificateUntrusted ||
           code == status::BadCertificateInvalid || code == status::BadCertificateUseNotAllowed ||
           code == status::BadCertificateUriInvalid || code == status::BadCertificateTimeInvalid;
}

bool is_session_gone(StatusCode status) {
    const StatusCode code(status.code());
    return code == status::BadSessionIdInvalid || code == status::BadSessionClosed ||
           code == status::BadSessionNotActivated;
}

bool cancelled(const asio::cancellation_state& state) { return state.cancelled() != asio::cancellation_type::none; }

using Clock = std::chrono::steady_clock;

// What the calls in flight on a channel fail with when the session gives the server up as silent.
OpcUaError server_silent(std::string_view what_was_missed, std::chrono::milliseconds waited) {
    return OpcUaError(status::BadConnectionClosed, "The server stopped answering (no " + std::string(what_was_missed) +
                                                       " within " + std::to_string(waited.count()) + " ms)");
}

// A flag that coroutines on one strand can wait for; once set it stays set.
class Signal {
public:
    explicit Signal(const asio::any_io_executor& strand) : timer_(strand, asio::steady_timer::time_point::max()) {}

    bool is_set() const { return set_; }
    void set() {
        set_ = true;
        timer_.cancel();
    }
    // Ends when the flag is set; throws operation_aborted when the waiting coroutine is cancelled.
    asio::awaitable<void> wait() {
        while (!set_) {
            asio::error_code ignored;
            co_await timer_.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
            if (cancelled(co_await asio::this_coro::cancellation_state))
                throw std::system_error(asio::error::operation_aborted);
        }
    }

private:
    asio::steady_timer timer_;
    bool set_ = false;
};

}  // namespace

class SessionCore : public std::enable_shared_from_this<SessionCore> {
public:
    SessionCore(asio::any_io_executor executor, ClientConfig config, EndpointDescription endpoint, Url url,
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

    // Lets the publish workers know when subscriptions come or go. Called once the core is shared.
    void watch_subscriptions() {
        std::weak_ptr<SessionCore> weak = shared_from_this();
        subscriptions_->set_on_change([weak] {
            if (auto self = weak.lock()) {
                asio::post(self->strand_, [self] {
                    self->no_subscription_on_server_ = false;
                    self->wake_publishers();
                });
            }
        });
    }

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
    static asio::awaitable<void> event_loop(LoopOwner owner) {
        owner.core()->loop_started_ = true;
        co_await on_strand(owner.core()->strand_, run(owner.core()));
    }

    static asio::awaitable<bool> wait_connected(std::shared_ptr<SessionCore> self) {
        co_return co_await on_strand(self->strand_, wait_connected_on_strand(self));
    }

    static asio::awaitable<void> disconnect(std::shared_ptr<SessionCore> self, Clock::time_point goodbye_deadline) {
        co_await on_strand(self->strand_, disconnect_on_strand(self, goodbye_deadline));
    }

    // From any thread: the loop closes the session and ends; nobody waits for it.
    void request_stop() {
        asio::post(strand_, [self = shared_from_this()] { self->stop(Clock::now() + kGoodbyeBudget); });
    }

    std::pair<std::shared_ptr<SecureChannel>, NodeId> usable_channel() const {
        std::lock_guard lock(mutex_);
        if (state_.load() != SessionState::Connected || !channel_ || !channel_->is_open()) {
            throw OpcUaError(status::BadNotConnected, std::string(kNotConnectedText));
        }
        return {channel_, authentication_token_};
    }

    SessionState state() const { return state_.load(); }
    std::optional<OpcUaError> last_error() const {
        std::lock_guard lock(mutex_);
        return last_error_;
    }
    const EndpointDescription& endpoint() const { return endpoint_; }
    SubscriptionSet& subscriptions() const { return *subscriptions_; }
    double revised_timeout_ms() const {
        std::lock_guard lock(mutex_);
        return revised_timeout_ms_;
    }

private:
    // A channel with the number that tells its close notice from that of any other channel of the session.
    struct OpenedChannel {
        std::shared_ptr<SecureChannel> channel;
        std::uint64_t generation = 0;
    };

    // ---- On the strand ----

    void set_state(SessionState state) {
        state_ = state;
        state_changed_.cancel();
        wake_publishers();
    }

    // Also wakes the watch over the Publish answers: what is owed depends on the state and the subscriptions.
    void wake_publishers() {
        for (asio::steady_timer& timer : publish_wakes_) timer.cancel();
        publish_watch_.cancel();
    }

    NodeId authentication_token() const {
        std::lock_guard lock(mutex_);
        return authentication_token_;
    }

    // The loop has ended (or will never run): the final state, and whoever waits for the end is woken.
    void finish(SessionState state) {
        if (ended_.is_set()) return;
        set_state(state);
        ended_.set();
    }

    // The first stop's deadline holds for the goodbye (see close_on_server).
    void stop(Clock::time_point goodbye_deadline) {
        if (!stop_requested_) goodbye_deadline_ = goodbye_deadline;
        stop_requested_ = true;
        stop_.set();
        wake_.cancel();
        if (!loop_started_.load()) finish(SessionState::Closed);
    }

    void remember_failure(const OpcUaError& error) {
        std::lock_guard lock(mutex_);
        last_error_ = error;
    }

    std::shared_ptr<SecureChannel> channel() const {
        std::lock_guard lock(mutex_);
        return channel_;
    }

    // Makes the channel the session's own. Only its close notice counts from now on.
    void use_channel(OpenedChannel opened) {
        current_generation_ = opened.generation;
        channel_lost_ = !opened.channel->is_open();
        publish_heard_at_ = Clock::now();  // nothing is owed on a new channel yet
        std::lock_guard lock(mutex_);
        channel_ = std::move(opened.channel);
    }

    void channel_closed(std::uint64_t generation) {
        if (generation != current_generation_) return;  // a channel the session no longer uses
        channel_lost_ = true;
        wake_.cancel();
    }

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

    // Sleeps until the time passes, the session is asked to stop or its channel is lost.
    asio::awaitable<void> sleep(std::chrono::milliseconds duration) {
        if (stop_requested_ || channel_lost_) co_return;
        wake_.expires_after(duration);
        asio::error_code ignored;
        co_await wake_.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
        if (cancelled(co_await asio::this_coro::cancellation_state))
            throw std::system_error(asio::error::operation_aborted);
    }

    asio::awaitable<OpenedChannel> open_channel() {
        SecureChannel::Options options = SecureChannel::Options::from(config_);
        options.security = credentials_.channel;
        std::shared_ptr<SecureChannel> channel;
        try {
            channel = co_await SecureChannel::open(strand_, url_, std::move(options));
        } catch (const OpcUaError& error) {
            rethrow_telling_refusal(error);
        }
        const std::uint64_t generation = ++channel_generation_;
        std::weak_ptr<SessionCore> weak = shared_from_this();
        channel->set_on_closed([weak, generation] {
            if (auto self = weak.lock()) {
                asio::post(self->strand_, [self, generation] { self->channel_closed(generation); });
            }
        });
        co_return OpenedChannel{std::move(channel), generation};
    }

    // On a secured channel, a refusal the server sends when it does not accept our certificate is thrown with
    // what it most likely means; anything else as it is.
    [[noreturn]] void rethrow_telling_refusal(const OpcUaError& error) const {
        if (credentials_.channel.mode == MessageSecurityMode::None || !refuses_client_certificate(error.status())) {
            throw error;
        }
        throw OpcUaError(error.status(),
                         "The server refused the secured connection: it may not trust this client's certificate yet",
                         error.server_reason());
    }

    // A session service call whose refusal on a secured channel says what it most likely means.
    template <Structure Request>
    asio::awaitable<ResponseFor_t<Request>> call_telling_refusal(SecureChannel& channel, Request request) {
        std::optional<ResponseFor_t<Request>> answer;
        try {
            answer = co_await channel.call(std::move(request));
        } catch (const OpcUaError& error) {
            rethrow_telling_refusal(error);
        }
        co_return std::move(*answer);
    }

    asio::awaitable<void> create_session(SecureChannel& channel) {
        CreateSessionRequest request;
        request.client_description = config_.description();
        request.server_uri = endpoint_.server.application_uri;
        request.endpoint_url = endpoint_.endpoint_url;
        request.session_name = config_.session_name;
        const std::vector<std::uint8_t> client_nonce = random_nonce();
        request.client_nonce = client_nonce;
        if (credentials_.session_signature) request.client_certificate = credentials_.channel.own_certificate;
        request.requested_session_timeout = static_cast<double>(config_.session_timeout_ms);
        request.max_response_message_size = config_.transport.max_message_size;
        CreateSessionResponse response = co_await call_telling_refusal(channel, std::move(request));
        if (credentials_.session_signature) {
            check_create_session_response(
                response, {*credentials_.session_signature, credentials_.channel.own_certificate, client_nonce,
                           credentials_.channel.server_certificate, &discovery_endpoints_});
        }
        std::lock_guard lock(mutex_);
        authentication_token_ = response.authentication_token;
        revised_timeout_ms_ = response.revised_session_timeout;
        server_nonce_ = response.server_nonce;
    }

    asio::awaitable<void> activate_session(SecureChannel& channel) {
        ActivateSessionRequest request;
        ByteString server_nonce;
        {
            std::lock_guard lock(mutex_);
            request.request_header.authentication_token = authentication_token_;
            server_nonce = server_nonce_;
        }
        const std::vector<std::uint8_t> nonce = server_nonce.value_or(std::vector<std::uint8_t>{});
        if (credentials_.session_signature) {
            request.client_signature =
                client_signature(credentials_.channel.own_private_key.get(), *credentials_.session_signature,
                                 credentials_.channel.server_certificate, nonce);
        }
        request.user_identity_token =
            make_identity_token(identity_, token_, server_nonce, credentials_.password_certificate);
        ActivateSessionResponse response = co_await call_telling_refusal(channel, std::move(request));
        std::lock_guard lock(mutex_);
        server_nonce_ = response.server_nonce;
    }

    // A server may come back from a restart with another certificate. When the session relies on the server's
    // certificate (a secured channel, an encrypted password), a reconnect asks for it again and has the
    // certificate store check a new one as on the first connect: a refusal fails the attempt, an accepted one
    // replaces the session's credentials.
    asio::awaitable<void> check_server_certificate_again() {
        if (credentials_.channel.server_certificate.empty() && !credentials_.password_certificate) co_return;
        ClientConfig once = config_;
        once.connect_retries = 0;  // the reconnect retries this attempt as a whole
        std::vector<EndpointDescription> endpoints = co_await get_endpoints(once, string_text(endpoint_.endpoint_url));
        const EndpointDescription current = match_session_endpoint(endpoints, endpoint_);
        if (current.server_certificate == server_certificate_) co_return;
        credentials_ = co_await run_blocking_on(config_.blocking_executor,
                                                [&] { return prepare_session_credentials(config_, current, token_); });
        discovery_endpoints_ = std::move(endpoints);
        server_certificate_ = current.server_certificate;
    }

    // One attempt: a new channel, then (when a session exists) its reactivation on that channel, else a new
    // session. The channel is aborted when the attempt fails.
    asio::awaitable<OpenedChannel> connect_attempt(bool may_reactivate, bool reconnecting) {
        if (reconnecting) co_await check_server_certificate_again();
        OpenedChannel opened = co_await open_channel();
        try {
            bool active = false;
            if (may_reactivate) {
                try {
                    co_await activate_session(*opened.channel);
                    active = true;
                } catch (const OpcUaError&) {
                    if (!opened.channel->is_open()) throw;
                }
            }
            if (!active) {
                co_await create_session(*opened.channel);
                co_await activate_session(*opened.channel);
            }
            session_is_new_ = !active;
        } catch (...) {
            opened.channel->abort();
            throw;
        }
        co_return opened;
    }

    // The attempt and its retries. The session is usable afterwards; throws the last attempt's OpcUaError.
    asio::awaitable<OpenedChannel> connect(bool may_reactivate, bool reconnecting) {
        RetryPolicy policy = RetryPolicy::from(config_);
        if (reconnecting) policy.first_wait = std::max(policy.first_wait, config_.reconnect_wait_first);
        return retry_connect(
            policy, [this, may_reactivate, reconnecting] { return connect_attempt(may_reactivate, reconnecting); },
            [](const OpcUaError& error) { return is_refusal(error); },
            [this](const OpcUaError& error) { remember_failure(error); });
    }

    enum class Outcome { Connected, Stopped, GaveUp };

    // Connects (or reconnects) unless the session is asked to stop first; ends the loop's state otherwise.
    asio::awaitable<Outcome> connect_phase(bool may_reactivate, bool reconnecting) {
        try {
            std::optional<OpenedChannel> opened = co_await until_stopped(connect(may_reactivate, reconnecting));
            if (!opened) {
                finish(SessionState::Closed);
                co_return Outcome::Stopped;
            }
            use_channel(std::move(*opened));
            set_state(SessionState::Connected);
            co_return Outcome::Connected;
        } catch (const OpcUaError&) {
            finish(SessionState::GaveUp);
            co_return Outcome::GaveUp;
        }
    }

    asio::awaitable<ReadResponse> keep_alive(SecureChannel& channel, std::chrono::milliseconds read_timeout) {
        ReadRequest request;
        {
            std::lock_guard lock(mutex_);
            request.request_header.authentication_token = authentication_token_;
        }
        request.timestamps_to_return = TimestampsToReturn::Neither;
        request.nodes_to_read = std::vector<ReadValueId>{ReadValueId{
            NodeId(0, node_ids::Server_ServerStatus_CurrentTime), static_cast<UInt32>(AttributeId::Value), {}, {}}};
        co_return co_await channel.call(std::move(request), CallOptions{read_timeout, {}});
    }

    KeepAliveTiming keep_alive_timing_now() const {
        return keep_alive_timing(revised_timeout_ms(), config_.session_timeout_ms, config_.keep_alive_fraction,
                                 config_.request_timeout);
    }

    // CloseSession and CloseSecureChannel within what is left of the goodbye's budget; then the channel is
    // dropped. Without time left, or when CloseSession goes unanswered, the connection is dropped at once.
    asio::awaitable<void> close_on_server(std::shared_ptr<SecureChannel> channel) {
        if (!channel) co_return;
        const std::chrono::milliseconds timeout = timeout_within(time_left(goodbye_deadline_));
        if (channel->is_open() && timeout.count() > 0) {
            bool answered = true;
            try {
                CloseSessionRequest request;
                {
                    std::lock_guard lock(mutex_);
                    request.request_header.authentication_token = authentication_token_;
                }
                request.delete_subscriptions = true;
                co_await channel->call(std::move(request), CallOptions{timeout, {}});
            } catch (const OpcUaError& error) {
                answered = StatusCode(error.status().code()) != status::BadTimeout;
            }
            if (answered) co_await channel->close(time_left(goodbye_deadline_));
        }
        channel->abort();
    }

    static asio::awaitable<void> run(std::shared_ptr<SessionCore> self) { co_await self->run_on_strand(); }

    asio::awaitable<void> run_on_strand() {
        if (stop_requested_) {
            finish(SessionState::Closed);
            co_return;
        }
        try {
            if (co_await connect_phase(false, false) != Outcome::Connected) co_return;
            using namespace asio::experimental::awaitable_operators;
            const auto ended = co_await (supervise() || publish_workers());
            if (ended.index() == 0 && !std::get<0>(ended)) co_return;
            co_await close_on_server(channel());
            finish(SessionState::Closed);
        } catch (...) {
            // Aborted: drop the connection at once.
            if (auto current = channel()) current->abort();
            finish(state_.load() == SessionState::Connecting ? SessionState::GaveUp : SessionState::Closed);
        }
    }

    // Keeps the session alive and reconnects it. Ends true when the session is to be closed on the server,
    // false when reconnecting gave up or was stopped (the final state is then set).
    asio::awaitable<bool> supervise() {
        while (true) {
            co_await sleep(keep_alive_timing_now().interval);
            if (stop_requested_) co_return true;
            const std::shared_ptr<SecureChannel> current = channel();
            bool lost = channel_lost_ || !current || !current->is_open();
            bool session_gone = false;
            std::optional<OpcUaError> silence;
            if (!lost) {
                const std::chrono::milliseconds read_timeout = keep_alive_timing_now().read_timeout;
                try {
                    if (!co_await until_stopped(keep_alive(*current, read_timeout))) co_return true;
                } catch (const OpcUaError& error) {
                    if (StatusCode(error.status().code()) == status::BadTimeout)
                        silence = server_silent("answer to the keep-alive read", response_wait(read_timeout));
                    lost = !current->is_open() || silence;
                    session_gone = is_session_gone(error.status());
                }
            }
            if (!lost && !session_gone) continue;
            // The calls still waiting on the channel fail now rather than at their own time-outs.
            if (current) current->abort(std::move(silence));
            set_state(SessionState::Reconnecting);
            if (co_await connect_phase(lost, true) != Outcome::Connected) co_return false;
            if (session_is_new_) co_await recreate_subscriptions();
        }
    }

    // A new session has none of the old one's subscriptions: each is made again with its items (one
    // CreateMonitoredItems per subscription and timestamps choice), and the set maps the callers' ids to the
    // new ones. What fails is left: a subscription that could not be made gets no data.
    asio::awaitable<void> recreate_subscriptions() {
        for (SubscriptionToRecreate& plan : subscriptions_->to_recreate()) {
            const std::shared_ptr<SecureChannel> current = channel();
            if (!current) co_return;
            try {
                CreateSubscriptionRequest request = create_subscription_request(plan.parameters);
                request.request_header.authentication_token = authentication_token();
                const CreateSubscriptionResponse created = co_await current->call(std::move(request));
                subscriptions_->subscription_recreated(plan.id, created);
                co_await recreate_items(*current, plan.id, created.subscription_id, std::move(plan.items));
            } catch (const OpcUaError&) {
                // Left without data until the next new session.
            }
        }
    }

    asio::awaitable<void> recreate_items(SecureChannel& channel, UInt32 id, UInt32 server_id,
                                         std::vector<SubscriptionToRecreate::Item> items) {
        for (const TimestampsToReturn timestamps : {TimestampsToReturn::Source, TimestampsToReturn::Server,
                                                    TimestampsToReturn::Both, TimestampsToReturn::Neither}) {
            std::vector<UInt32> item_ids;
            CreateMonitoredItemsRequest request;
            request.request_header.authentication_token = authentication_token();
            request.subscription_id = server_id;
            request.timestamps_to_return = timestamps;
            std::vector<MonitoredItemCreateRequest> requests;
            for (SubscriptionToRecreate::Item& item : items) {
                if (item.timestamps != timestamps) continue;
                item_ids.push_back(item.id);
                requests.push_back(std::move(item.request));
            }
            if (requests.empty()) continue;
            request.items_to_create = Array<MonitoredItemCreateRequest>(std::move(requests));
            const CreateMonitoredItemsResponse response = co_await channel.call(std::move(request));
            for (std::size_t index = 0; index < item_ids.size(); ++index) {
                const bool made = index < response.results.size() && !response.results[index].status_code.is_bad();
                subscriptions_->item_recreated(id, item_ids[index],
                                               made ? response.results[index].monitored_item_id : 0);
            }
        }
    }

    // kMaxPublishRequests workers, each keeping at most one Publish outstanding, and the watch over their
    // answers; they never end by themselves.
    asio::awaitable<void> publish_workers() {
        using namespace asio::experimental::awaitable_operators;
        static_assert(kMaxPublishRequests == 3);
        co_await (publish_worker(0) && publish_worker(1) && publish_worker(2) && publish_watch());
    }

    // Counts a Publish as outstanding while it lives. Nothing is owed while none is outstanding, so the wait for
    // an answer starts when the first one goes out.
    class OutstandingPublish {
    public:
        explicit OutstandingPublish(SessionCore& core) : core_(core) {
            if (core_.publishes_outstanding_++ == 0) {
                core_.publish_heard_at_ = Clock::now();
                core_.publish_watch_.cancel();
            }
        }
        ~OutstandingPublish() { --core_.publishes_outstanding_; }
        OutstandingPublish(const OutstandingPublish&) = delete;
        OutstandingPublish& operator=(const OutstandingPublish&) = delete;

    private:
        SessionCore& core_;
    };

    // While Publish requests are outstanding on a connected session, the server must answer one of them within
    // publish_answer_wait; when it does not, the channel is taken as lost (as after a failed keep-alive read).
    asio::awaitable<void> publish_watch() {
        while (true) {
            const std::chrono::milliseconds wait = publish_answer_wait(subscriptions_->longest_keep_alive_ms());
            // Without subscriptions the server may hold the requests until their own time-out.
            const bool owed = publishes_outstanding_ > 0 && state_.load() == SessionState::Connected &&
                              !no_subscription_on_server_ && !subscriptions_->empty();
            if (owed && Clock::now() >= publish_heard_at_ + wait) {
                if (const std::shared_ptr<SecureChannel> current = channel())
                    current->abort(server_silent("answer to a Publish request", wait));
                publish_heard_at_ = Clock::now();  // once per silence: the reconnect follows
                continue;
            }
            publish_watch_.expires_at(owed ? publish_heard_at_ + wait : Clock::time_point::max());
            asio::error_code ignored;
            co_await publish_watch_.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
            if (cancelled(co_await asio::this_coro::cancellation_state))
                throw std::system_error(asio::error::operation_aborted);
        }
    }

    bool may_publish(std::size_t worker) const {
        return state_.load() == SessionState::Connected && worker < allowed_publish_requests_ &&
               !no_subscription_on_server_ && !subscriptions_->empty();
    }

    // Waits until woken (a state change, a change of subscriptions) or the time has passed.
    asio::awaitable<void> publish_pause(std::size_t worker, asio::steady_timer::duration longest) {
        asio::steady_timer& timer = publish_wakes_[worker];
        timer.expires_after(longest);
        asio::error_code ignored;
        co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
        if (cancelled(co_await asio::this_coro::cancellation_state))
            throw std::system_error(asio::error::operation_aborted);
    }

    asio::awaitable<void> publish_worker(std::size_t worker) {
        constexpr auto kRetryPause = std::chrono::milliseconds(500);
        std::vector<DataChangeDelivery> deliveries;  // one buffer for every answer of this worker
        while (true) {
            if (!may_publish(worker)) {
                co_await publish_pause(worker, std::chrono::hours(24));
                continue;
            }
            const std::shared_ptr<SecureChannel> current = channel();
            if (!current || !current->is_open()) {
                co_await publish_pause(worker, kRetryPause);
                continue;
            }
            PublishRequest request;
            request.request_header.authentication_token = authentication_token();
            request.subscription_acknowledgements = subscriptions_->take_acknowledgements();
            const std::chrono::milliseconds timeout =
                publish_timeout(subscriptions_->longest_keep_alive_ms(), config_.request_timeout);
            StatusCode outcome;
            try {
                const OutstandingPublish outstanding(*this);
                ServiceReply<PublishResponse> reply =
                    co_await current->call_raw(std::move(request), CallOptions{timeout, {}});
                publish_heard_at_ = Clock::now();
                outcome = reply_header(reply).service_result;
                if (auto* response = std::get_if<PublishResponse>(&reply); response && !outcome.is_bad()) {
                    subscriptions_->accept_publish(*response, deliveries);
                    deliver(deliveries);
                    deliveries.clear();
                }
            } catch (const OpcUaError& error) {
                outcome = error.status();
            }
            switch (publish_step(outcome)) {
                case PublishStep::Continue: break;
                case PublishStep::FewerRequests:
                    if (allowed_publish_requests_ > 1) --allowed_publish_requests_;
                    break;
                case PublishStep::WaitForSubscriptions: no_subscription_on_server_ = true; break;
                case PublishStep::WaitForConnection: co_await publish_pause(worker, kRetryPause); break;
            }
        }
    }

    // Runs the callbacks in the order of the message, skipping items deleted meanwhile; a failing callback does
    // not stop the others.
    static void deliver(const std::vector<DataChangeDelivery>& deliveries) {
        for (const DataChangeDelivery& delivery : deliveries) {
            if (!delivery.still_wanted()) continue;
            try {
                delivery.deliver();
            } catch (...) {
                // A callback's failure is its own.
            }
        }
    }

    static asio::awaitable<bool> wait_connected_on_strand(std::shared_ptr<SessionCore> self) {
        while (self->state_.load() == SessionState::Connecting) {
            asio::error_code ignored;
            co_await self->state_changed_.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
            if (cancelled(co_await asio::this_coro::cancellation_state))
                throw std::system_error(asio::error::operation_aborted);
        }
        const SessionState state = self->state_.load();
        co_return state == SessionState::Connected || state == SessionState::Reconnecting;
    }

    static asio::awaitable<void> disconnect_on_strand(std::shared_ptr<SessionCore> self,
                                                      Clock::time_point goodbye_deadline) {
        self->stop(goodbye_deadline);
        co_await self->ended_.wait();
    }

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

    mutable std::mutex mutex_;
    std::shared_ptr<SecureChannel> channel_;
    NodeId authentication_token_;
    ByteString server_nonce_;
    double revised_timeout_ms_ = 0;
    std::optional<OpcUaError> last_error_;
};

}  // namespace detail

Session::Session(std::shared_ptr<detail::SessionCore> core) : core_(std::move(core)) {}
Session::~Session() { core_->request_stop(); }

asio::awaitable<bool> Session::wait_connected() const { return detail::SessionCore::wait_connected(core_); }
asio::awaitable<void> Session::disconnect() const {
    return detail::SessionCore::disconnect(core_, std::chrono::steady_clock::now() + kGoodbyeBudget);
}
asio::awaitable<void> Session::disconnect(std::chrono::steady_clock::time_point goodbye_deadline) const {
    return detail::SessionCore::disconnect(core_, goodbye_deadline);
}
SessionState Session::state() const { return core_->state(); }
std::optional<OpcUaError> Session::last_error() const { return core_->last_error(); }
const EndpointDescription& Session::endpoint() const { return core_->endpoint(); }
SubscriptionSet& Session::subscriptions() const { return core_->subscriptions(); }
double Session::revised_session_timeout_ms() const { return core_->revised_timeout_ms(); }
std::pair<std::shared_ptr<SecureChannel>, NodeId> Session::usable_channel() const { return core_->usable_channel(); }

asio::awaitable<PreparedSession> prepare_session(ClientConfig config, EndpointDescription chosen,
                                                 UserIdentity identity, std::optional<ListedEndpoints> listed) {
    const std::string chosen_url = string_text(chosen.endpoint_url);
    parse_opc_tcp_url(chosen_url);
    // Asking the same URL again would bring the same list.
    std::vector<EndpointDescription> endpoints;
    if (listed && listed->url == chosen_url) {
        endpoints = std::move(listed->endpoints);
    } else {
        endpoints = co_await get_endpoints(config, chosen_url);
    }

    check_endpoint_security(chosen);
    EndpointDescription endpoint = match_session_endpoint(endpoints, chosen);
    const UserTokenChoice token = choose_user_token(endpoint, identity);
    // Only a secured channel or an encrypted password needs the store; its files are read on the blocking pool.
    const bool uses_store = needs_certificate_store(endpoint, token);
    SessionCredentials credentials;
    if (uses_store) {
        credentials = co_await run_blocking_on(config.blocking_executor, [&] {
            open_certificate_store(config);
            return prepare_session_credentials(config, endpoint, token);
        });
    } else {
        credentials = prepare_session_credentials(config, endpoint, token);
    }
    Url url = parse_opc_tcp_url(string_text(endpoint.endpoint_url));

    const asio::any_io_executor executor = co_await asio::this_coro::executor;
    auto core = std::make_shared<detail::SessionCore>(executor, std::move(config), std::move(endpoint), std::move(url),
                                                      std::move(identity), token, std::move(credentials),
                                                      std::move(endpoints));
    core->watch_subscriptions();
    PreparedSession prepared{std::make_shared<Session>(core),
                             detail::SessionCore::event_loop(detail::SessionCore::LoopOwner(core))};
    co_return prepared;
}

}  // namespace qm::opcua
