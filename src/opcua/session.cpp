#include "opcua/session.hpp"

#include "opcua/discovery.hpp"
#include "opcua/endpoint_choice.hpp"
#include "opcua/generated/status_codes.hpp"
#include "opcua/security_policy.hpp"
#include "opcua/timeout.hpp"

#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <openssl/rand.h>

#include <mutex>

namespace qm::opcua {
namespace detail {

namespace {

constexpr std::uint32_t kServerStatusCurrentTime = 2258;
constexpr std::uint32_t kValueAttribute = 13;

ByteString random_nonce() {
  std::vector<std::uint8_t> nonce(32);
  if (RAND_bytes(nonce.data(), static_cast<int>(nonce.size())) != 1) {
    throw OpcUaError(status::BadInternalError, "No random bytes for the session nonce");
  }
  return nonce;
}

// Failures that another attempt cannot mend: the server refused who we are or how we log on.
bool is_refusal(StatusCode status) {
  const StatusCode code(status.code());
  return code == status::BadUserAccessDenied || code == status::BadIdentityTokenInvalid ||
         code == status::BadIdentityTokenRejected || code == status::BadSecurityPolicyRejected ||
         code == status::BadCertificateInvalid || code == status::BadSecurityChecksFailed;
}

bool is_session_gone(StatusCode status) {
  const StatusCode code(status.code());
  return code == status::BadSessionIdInvalid || code == status::BadSessionClosed ||
         code == status::BadSessionNotActivated;
}

bool cancelled(const asio::cancellation_state& state) { return state.cancelled() != asio::cancellation_type::none; }

}  // namespace

class SessionCore : public std::enable_shared_from_this<SessionCore> {
 public:
  SessionCore(asio::any_io_executor executor, ClientConfig config, EndpointDescription endpoint, Url url,
              UserIdentity identity, UserTokenChoice token)
      : config_(std::move(config)),
        endpoint_(std::move(endpoint)),
        url_(std::move(url)),
        identity_(std::move(identity)),
        token_(std::move(token)),
        strand_(asio::make_strand(executor)),
        wake_(strand_),
        state_changed_(strand_, asio::steady_timer::time_point::max()) {}

  asio::awaitable<void> run() {
    return asio::co_spawn(strand_, run_on_strand(), asio::use_awaitable);
  }

  asio::awaitable<bool> wait_connected() {
    return asio::co_spawn(strand_, wait_connected_on_strand(), asio::use_awaitable);
  }

  asio::awaitable<void> disconnect() {
    return asio::co_spawn(strand_, disconnect_on_strand(), asio::use_awaitable);
  }

  // From any thread: the loop closes the session and ends.
  void request_stop() {
    asio::post(strand_, [self = shared_from_this()] {
      self->stop_requested_ = true;
      self->wake_.cancel();
    });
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
  double revised_timeout_ms() const {
    std::lock_guard lock(mutex_);
    return revised_timeout_ms_;
  }

 private:
  void set_state(SessionState state) {
    state_ = state;
    state_changed_.cancel();
  }

  void remember_failure(const OpcUaError& error) {
    std::lock_guard lock(mutex_);
    last_error_ = error;
  }

  std::shared_ptr<SecureChannel> channel() const {
    std::lock_guard lock(mutex_);
    return channel_;
  }

  void set_channel(std::shared_ptr<SecureChannel> channel) {
    std::lock_guard lock(mutex_);
    channel_ = std::move(channel);
  }

  asio::awaitable<bool> wait_connected_on_strand() {
    auto self = shared_from_this();
    while (state_.load() == SessionState::Connecting) {
      asio::error_code ignored;
      co_await state_changed_.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
      if (cancelled(co_await asio::this_coro::cancellation_state)) throw std::system_error(asio::error::operation_aborted);
    }
    const SessionState state = state_.load();
    co_return state == SessionState::Connected || state == SessionState::Reconnecting;
  }

  // Sleeps until the time passes or the loop is woken (stop, lost channel); throws when the task is aborted.
  asio::awaitable<void> sleep(std::chrono::milliseconds duration) {
    if (stop_requested_ || channel_lost_) co_return;
    wake_.expires_after(duration);
    asio::error_code ignored;
    co_await wake_.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    if (cancelled(co_await asio::this_coro::cancellation_state)) throw std::system_error(asio::error::operation_aborted);
  }

  asio::awaitable<std::shared_ptr<SecureChannel>> open_channel() {
    auto channel = co_await SecureChannel::open(strand_.get_inner_executor(), url_, SecureChannel::Options::from(config_));
    channel_lost_ = false;
    std::weak_ptr<SessionCore> weak = shared_from_this();
    channel->set_on_closed([weak] {
      if (auto self = weak.lock()) {
        asio::post(self->strand_, [self] {
          self->channel_lost_ = true;
          self->wake_.cancel();
        });
      }
    });
    co_return channel;
  }

  asio::awaitable<void> create_session(SecureChannel& channel) {
    CreateSessionRequest request;
    request.client_description = config_.description();
    request.server_uri = endpoint_.server.application_uri;
    request.endpoint_url = endpoint_.endpoint_url;
    request.session_name = config_.session_name;
    request.client_nonce = random_nonce();
    request.requested_session_timeout = static_cast<double>(config_.session_timeout_ms);
    request.max_response_message_size = config_.transport.max_message_size;
    CreateSessionResponse response = co_await channel.call(std::move(request));
    std::lock_guard lock(mutex_);
    authentication_token_ = response.authentication_token;
    revised_timeout_ms_ = response.revised_session_timeout;
    server_nonce_ = response.server_nonce;
    if (response.server_certificate && !response.server_certificate->empty()) {
      session_server_certificate_ = response.server_certificate;
    }
  }

  asio::awaitable<void> activate_session(SecureChannel& channel) {
    ActivateSessionRequest request;
    ByteString server_nonce, certificate;
    {
      std::lock_guard lock(mutex_);
      request.request_header.authentication_token = authentication_token_;
      server_nonce = server_nonce_;
      certificate = endpoint_.server_certificate && !endpoint_.server_certificate->empty() ? endpoint_.server_certificate
                                                                                           : session_server_certificate_;
    }
    request.user_identity_token = make_identity_token(identity_, token_, server_nonce, certificate);
    ActivateSessionResponse response = co_await channel.call(std::move(request));
    std::lock_guard lock(mutex_);
    server_nonce_ = response.server_nonce;
  }

  // One attempt plus the retries: channel, then (when a session exists) reactivation on the new channel,
  // else a new session. True when the session is usable.
  asio::awaitable<bool> connect(bool may_reactivate) {
    auto wait = config_.retry_wait_first;
    for (std::int64_t attempt = 0;; ++attempt) {
      if (stop_requested_) co_return false;
      std::shared_ptr<SecureChannel> channel;
      try {
        channel = co_await open_channel();
        bool active = false;
        if (may_reactivate) {
          try {
            co_await activate_session(*channel);
            active = true;
          } catch (const OpcUaError&) {
            if (!channel->is_open()) throw;
          }
        }
        if (!active) {
          co_await create_session(*channel);
          co_await activate_session(*channel);
        }
        set_channel(channel);
        co_return true;
      } catch (const OpcUaError& error) {
        remember_failure(error);
        if (channel) channel->abort();
        if (is_refusal(error.status())) co_return false;
      } catch (...) {
        if (channel) channel->abort();
        throw;
      }
      if (config_.connect_retries >= 0 && attempt >= config_.connect_retries) co_return false;
      co_await sleep(wait);
      wait = std::min(wait * 2, config_.retry_wait_max);
    }
  }

  asio::awaitable<void> keep_alive(SecureChannel& channel) {
    ReadRequest request;
    {
      std::lock_guard lock(mutex_);
      request.request_header.authentication_token = authentication_token_;
    }
    request.timestamps_to_return = TimestampsToReturn::Neither;
    request.nodes_to_read = std::vector<ReadValueId>{ReadValueId{NodeId(0, kServerStatusCurrentTime), kValueAttribute, {}, {}}};
    co_await channel.call(std::move(request));
  }

  std::chrono::milliseconds keep_alive_interval() const {
    const double timeout = revised_timeout_ms() > 0 ? revised_timeout_ms() : config_.session_timeout_ms;
    return std::chrono::milliseconds(std::max<std::int64_t>(500, static_cast<std::int64_t>(timeout * config_.keep_alive_fraction)));
  }

  asio::awaitable<void> close_on_server(std::shared_ptr<SecureChannel> channel) {
    if (!channel) co_return;
    if (channel->is_open()) {
      try {
        CloseSessionRequest request;
        {
          std::lock_guard lock(mutex_);
          request.request_header.authentication_token = authentication_token_;
        }
        request.delete_subscriptions = true;
        co_await channel->call(std::move(request));
      } catch (const OpcUaError&) {
      }
      co_await channel->close();
    }
    channel->abort();
  }

  asio::awaitable<void> run_on_strand() {
    auto self = shared_from_this();
    try {
      if (!co_await connect(false)) {
        set_state(SessionState::GaveUp);
        co_return;
      }
      set_state(SessionState::Connected);
      while (!stop_requested_) {
        co_await sleep(keep_alive_interval());
        if (stop_requested_) break;
        std::shared_ptr<SecureChannel> current = channel();
        bool lost = channel_lost_ || !current || !current->is_open();
        bool session_gone = false;
        if (!lost) {
          try {
            co_await keep_alive(*current);
          } catch (const OpcUaError& error) {
            lost = !current->is_open() || StatusCode(error.status().code()) == status::BadTimeout;
            session_gone = is_session_gone(error.status());
          }
        }
        if (stop_requested_) break;
        if (lost || session_gone) {
          if (current) current->abort();
          set_state(SessionState::Reconnecting);
          if (!co_await connect(lost)) {
            set_state(SessionState::GaveUp);
            co_return;
          }
          set_state(SessionState::Connected);
        }
      }
      co_await close_on_server(channel());
      set_state(SessionState::Closed);
    } catch (...) {
      // Aborted: drop the connection at once.
      if (auto current = channel()) current->abort();
      set_state(state_.load() == SessionState::Connecting ? SessionState::GaveUp : SessionState::Closed);
    }
  }

  asio::awaitable<void> disconnect_on_strand() {
    auto self = shared_from_this();
    stop_requested_ = true;
    wake_.cancel();
    const SessionState state = state_.load();
    if (state == SessionState::Closed || state == SessionState::GaveUp) co_return;
    auto current = channel();
    set_state(SessionState::Closed);
    co_await close_on_server(std::move(current));
  }

  const ClientConfig config_;
  const EndpointDescription endpoint_;
  const Url url_;
  const UserIdentity identity_;
  const UserTokenChoice token_;
  asio::strand<asio::any_io_executor> strand_;
  asio::steady_timer wake_;
  asio::steady_timer state_changed_;
  bool stop_requested_ = false;  // strand
  bool channel_lost_ = false;    // strand
  std::atomic<SessionState> state_{SessionState::Connecting};

  mutable std::mutex mutex_;
  std::shared_ptr<SecureChannel> channel_;
  NodeId authentication_token_;
  ByteString server_nonce_;
  ByteString session_server_certificate_;
  double revised_timeout_ms_ = 0;
  std::optional<OpcUaError> last_error_;
};

}  // namespace detail

Session::Session(std::shared_ptr<detail::SessionCore> core) : core_(std::move(core)) {}
Session::~Session() { core_->request_stop(); }

asio::awaitable<bool> Session::wait_connected() const { return core_->wait_connected(); }
asio::awaitable<void> Session::disconnect() const { return core_->disconnect(); }
SessionState Session::state() const { return core_->state(); }
std::optional<OpcUaError> Session::last_error() const { return core_->last_error(); }
const EndpointDescription& Session::endpoint() const { return core_->endpoint(); }
double Session::revised_session_timeout_ms() const { return core_->revised_timeout_ms(); }
std::pair<std::shared_ptr<SecureChannel>, NodeId> Session::usable_channel() const { return core_->usable_channel(); }

asio::awaitable<PreparedSession> prepare_session(ClientConfig config, EndpointDescription chosen, UserIdentity identity) {
  const std::string chosen_url = string_text(chosen.endpoint_url);
  parse_opc_tcp_url(chosen_url);
  const std::vector<EndpointDescription> endpoints = co_await get_endpoints(config, chosen_url);

  const std::string policy = string_text(chosen.security_policy_uri);
  const SecurityPolicyInfo* info = find_security_policy(policy);
  if (!info || !info->channel_supported || chosen.security_mode != MessageSecurityMode::None) {
    throw OpcUaError(status::BadSecurityPolicyRejected,
                     "Security policy '" + policy + "' in mode " + security_mode_text(chosen.security_mode) +
                         " is not supported by this client yet");
  }
  EndpointDescription endpoint = match_session_endpoint(endpoints, chosen);
  const UserTokenChoice token = choose_user_token(endpoint, identity);
  Url url = parse_opc_tcp_url(string_text(endpoint.endpoint_url));

  auto core = std::make_shared<detail::SessionCore>(co_await asio::this_coro::executor, std::move(config),
                                                    std::move(endpoint), std::move(url), std::move(identity), token);
  PreparedSession prepared{std::make_shared<Session>(core), core->run()};
  co_return prepared;
}

}  // namespace qm::opcua
