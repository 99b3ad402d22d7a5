#include "opcua/secure_channel.hpp"

#include "opcua/generated/status_codes.hpp"
#include "opcua/timeout.hpp"

#include <asio/co_spawn.hpp>
#include <asio/connect.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

namespace qm::opcua {
namespace {

constexpr std::chrono::milliseconds kCloseWait{2000};

std::string ms_text(std::chrono::milliseconds ms) { return std::to_string(ms.count()) + " ms"; }

}  // namespace

SecureChannel::Options SecureChannel::Options::from(const ClientConfig& config) {
  Options options;
  options.limits = config.transport;
  options.decode_limits = config.decode_limits;
  options.connect_timeout = config.connect_attempt_timeout;
  options.request_timeout = config.request_timeout;
  options.requested_lifetime_ms = config.channel_lifetime_ms;
  return options;
}

SecureChannel::SecureChannel(asio::any_io_executor executor, Options options)
    : options_(options),
      strand_(asio::make_strand(executor)),
      socket_(strand_),
      core_(options.limits),
      drained_(strand_),
      ended_(strand_),
      renew_timer_(strand_) {}

SecureChannel::~SecureChannel() = default;

asio::awaitable<std::shared_ptr<SecureChannel>> SecureChannel::open(asio::any_io_executor executor, Url url,
                                                                    Options options) {
  auto channel = std::make_shared<SecureChannel>(executor, options);
  try {
    co_await asio::co_spawn(channel->strand_, channel->connect_on_strand(std::move(url)), asio::use_awaitable);
  } catch (...) {
    channel->abort();
    throw;
  }
  co_return channel;
}

asio::awaitable<void> SecureChannel::connect_on_strand(Url url) {
  auto self = shared_from_this();
  if (url.host.empty()) {
    throw OpcUaError(status::BadTcpEndpointUrlInvalid, "Failed to resolve URL to hostname and port");
  }
  const std::string address = url.host_and_port();

  // Resolve and connect, within the connect time-out.
  asio::error_code connect_error;
  bool resolved = true;
  const bool connected_in_time = co_await complete_within(
      [](SecureChannel& channel, const Url& url, bool& resolved, asio::error_code& error) -> asio::awaitable<void> {
        // A numeric address needs no name look-up (which would run on the resolver's own thread).
        asio::error_code not_numeric;
        const auto numeric = asio::ip::make_address(url.host, not_numeric);
        if (!not_numeric) {
          co_await channel.socket_.async_connect(asio::ip::tcp::endpoint(numeric, url.port_or_default()),
                                                 asio::redirect_error(asio::use_awaitable, error));
          co_return;
        }
        asio::ip::tcp::resolver resolver(channel.strand_);
        asio::error_code resolve_error;
        auto endpoints = co_await resolver.async_resolve(url.host, std::to_string(url.port_or_default()),
                                                         asio::redirect_error(asio::use_awaitable, resolve_error));
        if (resolve_error || endpoints.empty()) {
          resolved = false;
          co_return;
        }
        co_await asio::async_connect(channel.socket_, endpoints, asio::redirect_error(asio::use_awaitable, error));
      }(*this, url, resolved, connect_error),
      options_.connect_timeout);
  if (!resolved) {
    throw OpcUaError(status::BadTcpEndpointUrlInvalid, "Invalid address " + address + ", does not resolve to any socket");
  }
  if (!connected_in_time) {
    throw OpcUaError(status::BadCommunicationError,
                     "Could not connect to host " + address + ", timed out after " + ms_text(options_.connect_timeout));
  }
  if (connect_error) {
    throw OpcUaError(status::BadCommunicationError, "Could not connect to host " + address + ", " + connect_error.message());
  }
  asio::error_code ignored;
  socket_.set_option(asio::ip::tcp::no_delay(true), ignored);

  // Hello, then wait for the Acknowledge within the connect time-out.
  const std::vector<std::uint8_t> hello = core_.hello(url.to_string());
  asio::error_code write_error;
  co_await asio::async_write(socket_, asio::buffer(hello), asio::redirect_error(asio::use_awaitable, write_error));
  if (write_error) {
    throw OpcUaError(status::BadCommunicationError, "Cannot send hello to server, err = " + write_error.message());
  }
  const bool acknowledged_in_time = co_await complete_within(
      [](SecureChannel& channel) -> asio::awaitable<void> {
        std::vector<std::uint8_t> buffer(4096);
        for (;;) {
          asio::error_code error;
          const std::size_t n = co_await channel.socket_.async_read_some(
              asio::buffer(buffer), asio::redirect_error(asio::use_awaitable, error));
          if (error) {
            throw OpcUaError(status::BadConnectionClosed,
                             "Unexpected error while waiting for server ACK. Expected ACK, got " +
                                 (error == asio::error::eof ? std::string("end of stream") : error.message()));
          }
          channel.core_.feed(std::span(buffer.data(), n));
          if (auto event = channel.core_.next_event()) {
            if (event->kind == ChannelEvent::Kind::Acknowledge) co_return;
          }
        }
      }(*this),
      options_.connect_timeout);
  if (!acknowledged_in_time) {
    throw OpcUaError(status::BadTimeout, "No Acknowledge from the server within " + ms_text(options_.connect_timeout));
  }

  asio::co_spawn(strand_, read_loop(), asio::detached);
  co_await open_secure_channel(SecurityTokenRequestType::Issue);
  asio::co_spawn(strand_, renew_loop(), asio::detached);
}

asio::awaitable<void> SecureChannel::open_secure_channel(SecurityTokenRequestType type) {
  OpenSecureChannelRequest request;
  request.request_header.timestamp = DateTime::now();
  request.request_header.request_handle = next_request_handle_.fetch_add(1, std::memory_order_relaxed);
  request.request_header.timeout_hint = static_cast<UInt32>(options_.request_timeout.count());
  request.client_protocol_version = kClientProtocolVersion;
  request.request_type = type;
  request.security_mode = MessageSecurityMode::None;
  request.client_nonce = ByteString{std::vector<std::uint8_t>{}};
  request.requested_lifetime = options_.requested_lifetime_ms;
  const std::vector<std::uint8_t> reply = co_await exchange_on_strand(MessageType::Open, encode_service_message(request));
  const OpenSecureChannelResponse response =
      checked_response<OpenSecureChannelResponse>(decode_service_response<OpenSecureChannelResponse>(reply, options_.decode_limits));
  core_.set_security_token(response.security_token.channel_id, response.security_token.token_id);
  channel_id_ = response.security_token.channel_id;
  token_id_ = response.security_token.token_id;
  revised_lifetime_ms_ = response.security_token.revised_lifetime;
}

asio::awaitable<void> SecureChannel::renew_loop() {
  auto self = shared_from_this();
  while (is_open()) {
    // Renew at three quarters of the lifetime the server granted.
    const auto lifetime = std::chrono::milliseconds(revised_lifetime_ms_ ? revised_lifetime_ms_ : options_.requested_lifetime_ms);
    renew_timer_.expires_after(lifetime * 3 / 4);
    asio::error_code error;
    co_await renew_timer_.async_wait(asio::redirect_error(asio::use_awaitable, error));
    if (!is_open()) break;
    try {
      co_await open_secure_channel(SecurityTokenRequestType::Renew);
      renewals_.fetch_add(1);
    } catch (const OpcUaError& failure) {
      fail_all(End::ProtocolError, failure);
    } catch (const std::exception& failure) {
      fail_all(End::ProtocolError, OpcUaError(status::BadInternalError, failure.what()));
    }
  }
}

asio::awaitable<std::vector<std::uint8_t>> SecureChannel::exchange(MessageType type, std::vector<std::uint8_t> body) {
  return asio::co_spawn(strand_, exchange_on_strand(type, std::move(body)), asio::use_awaitable);
}

asio::awaitable<std::vector<std::uint8_t>> SecureChannel::exchange_on_strand(MessageType type,
                                                                             std::vector<std::uint8_t> body) {
  auto self = shared_from_this();
  if (!is_open()) throw OpcUaError(status::BadNotConnected, std::string(kNotConnectedText));
  const std::uint32_t request_id = core_.next_request_id();
  std::vector<std::uint8_t> chunks = core_.encode_message(type, request_id, body);
  auto pending = std::make_shared<Pending>(strand_);
  pending->timer.expires_after(options_.request_timeout);
  table_.add(request_id, pending);
  queue_write(std::move(chunks));

  asio::error_code error;
  co_await pending->timer.async_wait(asio::redirect_error(asio::use_awaitable, error));
  if (pending->body) co_return std::move(*pending->body);
  if (pending->error) throw *pending->error;
  table_.take(request_id);
  if (!error) throw OpcUaError(status::BadTimeout, "Message timed out");
  throw std::system_error(asio::error::operation_aborted);
}

void SecureChannel::queue_write(std::vector<std::uint8_t> bytes) {
  outgoing_.push_back(std::move(bytes));
  if (!writing_) {
    writing_ = true;
    asio::co_spawn(strand_, write_loop(), asio::detached);
  }
}

asio::awaitable<void> SecureChannel::write_loop() {
  auto self = shared_from_this();
  while (!outgoing_.empty() && is_open()) {
    const std::vector<std::uint8_t> bytes = std::move(outgoing_.front());
    outgoing_.pop_front();
    asio::error_code error;
    co_await asio::async_write(socket_, asio::buffer(bytes), asio::redirect_error(asio::use_awaitable, error));
    if (error) {
      fail_all(End::ClosedByPeer, OpcUaError(status::BadConnectionClosed, std::string(kConnectionClosedText)));
      break;
    }
  }
  outgoing_.clear();
  writing_ = false;
  drained_.cancel();
}

asio::awaitable<void> SecureChannel::read_loop() {
  auto self = shared_from_this();
  std::vector<std::uint8_t> buffer(1u << 16);
  try {
    while (is_open()) {
      asio::error_code error;
      const std::size_t n =
          co_await socket_.async_read_some(asio::buffer(buffer), asio::redirect_error(asio::use_awaitable, error));
      if (error) {
        fail_all(closing_ ? End::ClosedLocally : End::ClosedByPeer,
                 OpcUaError(status::BadConnectionClosed, std::string(kConnectionClosedText)));
        break;
      }
      core_.feed(std::span(buffer.data(), n));
      while (is_open()) {
        std::optional<ChannelEvent> event = core_.next_event();
        if (!event) break;
        dispatch(*event);
      }
    }
  } catch (const OpcUaError& failure) {
    fail_all(End::ProtocolError, failure);
  } catch (const std::exception& failure) {
    fail_all(End::ProtocolError, OpcUaError(status::BadInternalError, failure.what()));
  }
}

void SecureChannel::dispatch(ChannelEvent& event) {
  switch (event.kind) {
    case ChannelEvent::Kind::Response:
      if (auto pending = table_.take(event.request_id)) {
        (*pending)->body = std::move(event.body);
        (*pending)->timer.cancel();
      }
      // A response to a request that timed out (or was never sent) is dropped.
      break;
    case ChannelEvent::Kind::Abort:
      if (auto pending = table_.take(event.request_id)) {
        (*pending)->error = OpcUaError(event.error.error, "The server aborted the response: " + event.error.reason);
        (*pending)->timer.cancel();
      }
      break;
    case ChannelEvent::Kind::Error:
      fail_all(End::ClosedByPeer, OpcUaError(event.error.error, std::string(kConnectionClosedText)));
      break;
    case ChannelEvent::Kind::Acknowledge:
      break;
  }
}

void SecureChannel::fail_all(End end, const OpcUaError& error) {
  End expected = End::Open;
  if (!end_.compare_exchange_strong(expected, end)) return;
  asio::error_code ignored;
  socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  socket_.close(ignored);
  for (auto& [id, pending] : table_.take_all()) {
    if (!pending->body) pending->error = error;
    pending->timer.cancel();
  }
  renew_timer_.cancel();
  ended_.cancel();
  if (on_closed_) {
    auto on_closed = std::move(on_closed_);
    on_closed();
  }
}

void SecureChannel::set_on_closed(std::function<void()> on_closed) {
  asio::post(strand_, [self = shared_from_this(), on_closed = std::move(on_closed)]() mutable {
    if (self->is_open()) {
      self->on_closed_ = std::move(on_closed);
    } else {
      on_closed();
    }
  });
}

void SecureChannel::abort() {
  asio::post(strand_, [self = shared_from_this()] {
    self->fail_all(End::ClosedLocally, OpcUaError(status::BadConnectionClosed, "The secure channel was closed"));
  });
}

asio::awaitable<void> SecureChannel::close() {
  return asio::co_spawn(strand_, close_on_strand(), asio::use_awaitable);
}

asio::awaitable<void> SecureChannel::close_on_strand() {
  auto self = shared_from_this();
  if (!is_open()) co_return;
  CloseSecureChannelRequest request;
  request.request_header.timestamp = DateTime::now();
  request.request_header.request_handle = next_request_handle_.fetch_add(1, std::memory_order_relaxed);
  try {
    queue_write(core_.encode_message(MessageType::Close, core_.next_request_id(), encode_service_message(request)));
  } catch (const OpcUaError&) {
  }
  closing_ = true;
  drained_.expires_after(kCloseWait);
  while (writing_ && is_open()) {
    asio::error_code woken;
    co_await drained_.async_wait(asio::redirect_error(asio::use_awaitable, woken));
    if (!woken) break;  // the wait ran out
  }
  asio::error_code error;
  if (is_open()) {
    socket_.shutdown(asio::ip::tcp::socket::shutdown_send, error);
    // The server answers CloseSecureChannel by closing the connection; wait for that, briefly.
    ended_.expires_after(kCloseWait);
    co_await ended_.async_wait(asio::redirect_error(asio::use_awaitable, error));
  }
  fail_all(End::ClosedLocally, OpcUaError(status::BadConnectionClosed, "The secure channel was closed"));
}

}  // namespace qm::opcua
