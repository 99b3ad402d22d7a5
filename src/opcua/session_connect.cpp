/*
 * Connects a SessionCore: opens a secure channel, then creates and activates a session on it,
 * retries whole attempts, and installs the result. connect_phase runs connect until a stop is
 * requested. connect retries connect_attempt under a RetryPolicy; it stops early at refusals and
 * records each failure as the last error. connect_attempt may first recheck the server
 * certificate. It tries to reactivate the existing session and otherwise creates a new one, and it
 * aborts its channel on any failure. Each opened channel gets a generation number, so that a close
 * notice from a channel no longer in use is ignored.
 */
#include "opcua/session_core.hpp"

#include "opcua/blocking_work.hpp"
#include "opcua/crypto/digest_random.hpp"
#include "opcua/discovery.hpp"
#include "opcua/endpoint_choice.hpp"
#include "opcua/generated/status_codes.hpp"
#include "opcua/retry.hpp"
#include "opcua/session_security.hpp"

#include <asio/post.hpp>

#include <algorithm>

namespace qm::opcua::detail {
namespace {

std::vector<std::uint8_t> random_nonce() { return crypto::random_bytes(kMinimumSessionNonceSize); }

// Failures that another attempt cannot mend: the server refused who we are or how we log on.
bool is_refusal(const OpcUaError& error) {
    // Only what code() returns is compared, so two statuses that differ elsewhere in their bits
    // count as the same.
    const StatusCode code(error.status().code());
    // connect hands this to retry_connect as the test that ends retrying at once.
    return code == status::BadUserAccessDenied || code == status::BadIdentityTokenInvalid ||
           code == status::BadIdentityTokenRejected || code == status::BadSecurityPolicyRejected ||
           code == status::BadCertificateInvalid || code == status::BadSecurityChecksFailed;
}

// What a server answers CreateSession with when it does not accept the client's certificate.
bool refuses_client_certificate(StatusCode status) {
    const StatusCode code(status.code());
    // Used only when the channel is secured, by rethrow_telling_refusal.
    return code == status::BadSecurityChecksFailed || code == status::BadCertificateUntrusted ||
           code == status::BadCertificateInvalid || code == status::BadCertificateUseNotAllowed ||
           code == status::BadCertificateUriInvalid || code == status::BadCertificateTimeInvalid;
}

}  // namespace

void SessionCore::remember_failure(const OpcUaError& error) {
    // Locked because last_error() reads the value from any thread.
    std::lock_guard lock(mutex_);
    last_error_ = error;
}

void SessionCore::use_channel(OpenedChannel opened) {
    // Generation, loss flag and publish time are strand-only state. channel_ is guarded because
    // usable_channel reads it under mutex_ from any thread.
    current_generation_ = opened.generation;
    // A channel that closed before it was installed had its close notice ignored, because that
    // notice arrived under an older generation. The is_open check catches that case.
    channel_lost_ = !opened.channel->is_open();
    publish_heard_at_ = Clock::now();  // nothing is owed on a new channel yet
    std::lock_guard lock(mutex_);
    channel_ = std::move(opened.channel);
}

void SessionCore::channel_closed(std::uint64_t generation) {
    if (generation != current_generation_) return;  // a channel the session no longer uses
    channel_lost_ = true;
    // Cancelling wake_ rouses whatever waits on it, so it sees channel_lost_.
    wake_.cancel();
}

asio::awaitable<SessionCore::OpenedChannel> SessionCore::open_channel() {
    SecureChannel::Options options = SecureChannel::Options::from(config_);
    // The channel's security comes from credentials_, which check_server_certificate_again may
    // have replaced before this attempt.
    options.security = credentials_.channel;
    std::shared_ptr<SecureChannel> channel;
    try {
        channel = co_await SecureChannel::open(strand_, url_, std::move(options));
    } catch (const OpcUaError& error) {
        rethrow_telling_refusal(error);
    }
    // The generation grows only for channels that opened. A failed open leaves the current
    // generation and its channel untouched.
    const std::uint64_t generation = ++channel_generation_;
    // A weak pointer, because the core holds the channel and the channel holds this callback. A
    // strong one would keep both alive forever.
    std::weak_ptr<SessionCore> weak = shared_from_this();
    channel->set_on_closed([weak, generation] {
        if (auto self = weak.lock()) {
            // Posted to the strand because channel_closed touches strand-only state and the
            // callback may run elsewhere.
            asio::post(self->strand_, [self, generation] { self->channel_closed(generation); });
        }
    });
    co_return OpenedChannel{std::move(channel), generation};
}

void SessionCore::rethrow_telling_refusal(const OpcUaError& error) const {
    // An unsecured channel, or a status that is not a certificate refusal, is rethrown unchanged.
    if (credentials_.channel.mode == MessageSecurityMode::None || !refuses_client_certificate(error.status())) {
        throw error;
    }
    // Keeps the status and the server's reason; only the text is replaced.
    throw OpcUaError(error.status(),
                     "The server refused the secured connection: it may not trust this client's certificate yet",
                     error.server_reason());
}

template <Structure Request>
asio::awaitable<ResponseFor_t<Request>> SessionCore::call_telling_refusal(SecureChannel& channel, Request request) {
    // Filled inside the try. rethrow_telling_refusal always throws, so `answer` is set whenever
    // the co_return is reached.
    std::optional<ResponseFor_t<Request>> answer;
    try {
        answer = co_await channel.call(std::move(request));
    } catch (const OpcUaError& error) {
        rethrow_telling_refusal(error);
    }
    co_return std::move(*answer);
}

asio::awaitable<void> SessionCore::create_session(SecureChannel& channel) {
    CreateSessionRequest request;
    request.client_description = config_.description();
    request.server_uri = endpoint_.server.application_uri;
    request.endpoint_url = endpoint_.endpoint_url;
    request.session_name = config_.session_name;
    // Kept so that check_create_session_response can check the server's signature over this nonce.
    const std::vector<std::uint8_t> client_nonce = random_nonce();
    request.client_nonce = client_nonce;
    if (credentials_.session_signature) request.client_certificate = credentials_.channel.own_certificate;
    request.requested_session_timeout = static_cast<double>(config_.session_timeout_ms);
    request.max_response_message_size = config_.transport.max_message_size;
    CreateSessionResponse response = co_await call_telling_refusal(channel, std::move(request));
    // Only with a session signature is the response checked against the own certificate, this
    // nonce, the server certificate and the endpoints from discovery.
    if (credentials_.session_signature) {
        check_create_session_response(
            response, {*credentials_.session_signature, credentials_.channel.own_certificate, client_nonce,
                       credentials_.channel.server_certificate, &discovery_endpoints_});
    }
    // Locked because usable_channel and the other readers take these values under mutex_ from any
    // thread.
    std::lock_guard lock(mutex_);
    authentication_token_ = response.authentication_token;
    revised_timeout_ms_ = response.revised_session_timeout;
    server_nonce_ = response.server_nonce;
}

asio::awaitable<void> SessionCore::activate_session(SecureChannel& channel) {
    ActivateSessionRequest request;
    ByteString server_nonce;
    {
        std::lock_guard lock(mutex_);
        request.request_header.authentication_token = authentication_token_;
        server_nonce = server_nonce_;
    }
    // A missing server nonce is signed as an empty byte string.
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
    // The nonce from this answer replaces the one from CreateSession and is the one the next
    // activation signs.
    server_nonce_ = response.server_nonce;
}

asio::awaitable<void> SessionCore::check_server_certificate_again() {
    // Nothing to recheck when neither the channel nor a password uses the server's certificate.
    if (credentials_.channel.server_certificate.empty() && !credentials_.password_certificate) co_return;
    ClientConfig once = config_;
    once.connect_retries = 0;  // the reconnect retries this attempt as a whole
    std::vector<EndpointDescription> endpoints = co_await get_endpoints(once, string_text(endpoint_.endpoint_url));
    const EndpointDescription current = match_session_endpoint(endpoints, endpoint_);
    // server_certificate_ starts as the endpoint's certificate. When the server still offers the
    // same one, the credentials are kept.
    if (current.server_certificate == server_certificate_) co_return;
    // New credentials are built on the blocking pool. The new endpoint list becomes the one the
    // next CreateSession response is checked against.
    credentials_ = co_await run_blocking_on(config_.blocking_executor,
                                            [&] { return prepare_session_credentials(config_, current, token_); });
    discovery_endpoints_ = std::move(endpoints);
    server_certificate_ = current.server_certificate;
}

asio::awaitable<SessionCore::OpenedChannel> SessionCore::connect_attempt(bool may_reactivate, bool reconnecting) {
    if (reconnecting) co_await check_server_certificate_again();
    OpenedChannel opened = co_await open_channel();
    try {
        bool active = false;
        if (may_reactivate) {
            try {
                co_await activate_session(*opened.channel);
                active = true;
            } catch (const OpcUaError&) {
                // A failed reactivation on a channel that is still open falls back to creating a
                // new session; on a closed channel the error ends the attempt.
                if (!opened.channel->is_open()) throw;
            }
        }
        if (!active) {
            co_await create_session(*opened.channel);
            co_await activate_session(*opened.channel);
        }
        // Records whether this attempt created a new session rather than reactivating the old one.
        session_is_new_ = !active;
    } catch (...) {
        // Aborted on any failure, so a half-set-up channel is not left open.
        opened.channel->abort();
        throw;
    }
    co_return opened;
}

asio::awaitable<SessionCore::OpenedChannel> SessionCore::connect(bool may_reactivate, bool reconnecting) {
    RetryPolicy policy = RetryPolicy::from(config_);
    // On reconnect the first wait is at least reconnect_wait_first, even when the policy's own
    // first wait is shorter.
    if (reconnecting) policy.first_wait = std::max(policy.first_wait, config_.reconnect_wait_first);
    return retry_connect(
        policy, [this, may_reactivate, reconnecting] { return connect_attempt(may_reactivate, reconnecting); },
        [](const OpcUaError& error) { return is_refusal(error); },
        [this](const OpcUaError& error) { remember_failure(error); });
}

asio::awaitable<SessionCore::Outcome> SessionCore::connect_phase(bool may_reactivate, bool reconnecting) {
    try {
        // Empty when a stop was requested before connecting ended.
        std::optional<OpenedChannel> opened = co_await until_stopped(connect(may_reactivate, reconnecting));
        if (!opened) {
            finish(SessionState::Closed);
            co_return Outcome::Stopped;
        }
        // The channel is installed before the state says Connected, which
        // usable_channel_after_on_strand relies on.
        use_channel(std::move(*opened));
        set_state(SessionState::Connected);
        co_return Outcome::Connected;
    } catch (const OpcUaError&) {
        finish(SessionState::GaveUp);
        co_return Outcome::GaveUp;
    }
}

}  // namespace qm::opcua::detail
