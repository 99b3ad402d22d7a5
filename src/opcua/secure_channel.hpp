#pragma once

// A client secure channel with security policy None over one TCP connection. All of its state lives on a
// strand; callers on any executor await requests, and many requests may be in flight at once. Responses
// are matched to requests by request id; a request that outlives the request time-out fails with BadTimeout
// and its late response is dropped.
//
// The channel keeps itself alive while its connection is open: its owner ends it with close() (orderly)
// or abort() (at once).

#include "opcua/channel_core.hpp"
#include "opcua/client_config.hpp"
#include "opcua/error.hpp"
#include "opcua/request_table.hpp"
#include "opcua/service_message.hpp"
#include "opcua/service_result.hpp"
#include "opcua/url.hpp"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qm::opcua {

inline constexpr std::string_view kConnectionClosedText = "Connection closed unexpectedly";
inline constexpr std::string_view kNotConnectedText = "Unable to send request, transport is not connected";

class SecureChannel : public std::enable_shared_from_this<SecureChannel> {
 public:
  struct Options {
    TransportLimits limits;
    DecodeLimits decode_limits;
    std::chrono::milliseconds connect_timeout{5000};
    std::chrono::milliseconds request_timeout{60000};
    std::uint32_t requested_lifetime_ms = 3'600'000;

    static Options from(const ClientConfig& config);
  };

  // How the connection ended.
  enum class End { Open, ClosedByPeer, ProtocolError, ClosedLocally };

  // One connect attempt: TCP connect, Hello/Acknowledge, OpenSecureChannel. Throws OpcUaError.
  static asio::awaitable<std::shared_ptr<SecureChannel>> open(asio::any_io_executor executor, Url url,
                                                              Options options);

  SecureChannel(asio::any_io_executor executor, Options options);
  ~SecureChannel();
  SecureChannel(const SecureChannel&) = delete;
  SecureChannel& operator=(const SecureChannel&) = delete;

  // Sends the request and awaits its response. The request header's timestamp, handle and timeout hint
  // are filled in; its authentication token is left as given.
  template <Structure Request>
  asio::awaitable<ResponseFor_t<Request>> call(Request request) {
    using Response = ResponseFor_t<Request>;
    request.request_header.timestamp = DateTime::now();
    request.request_header.request_handle = next_request_handle_.fetch_add(1, std::memory_order_relaxed);
    request.request_header.timeout_hint = static_cast<UInt32>(options_.request_timeout.count());
    std::vector<std::uint8_t> body = encode_service_message(request);
    const std::vector<std::uint8_t> reply = co_await exchange(MessageType::Message, std::move(body));
    co_return checked_response<Response>(decode_service_response<Response>(reply, options_.decode_limits));
  }

  // Sends CloseSecureChannel and waits (briefly) for the server to close the connection.
  asio::awaitable<void> close();
  // Closes the connection at once; outstanding requests fail. Safe from any thread.
  void abort();

  bool is_open() const { return end_.load() == End::Open; }
  End end() const { return end_.load(); }
  // Called once, on the channel's strand, when the connection ends for whatever reason.
  void set_on_closed(std::function<void()> on_closed);

  const Options& options() const { return options_; }
  std::uint32_t channel_id() const { return channel_id_.load(); }
  std::uint32_t token_id() const { return token_id_.load(); }
  // Number of OpenSecureChannel renewals answered so far.
  std::uint32_t renewals() const { return renewals_.load(); }

 private:
  struct Pending {
    explicit Pending(const asio::any_io_executor& executor) : timer(executor) {}
    asio::steady_timer timer;
    std::optional<std::vector<std::uint8_t>> body;
    std::optional<OpcUaError> error;
  };

  asio::awaitable<std::vector<std::uint8_t>> exchange(MessageType type, std::vector<std::uint8_t> body);
  asio::awaitable<std::vector<std::uint8_t>> exchange_on_strand(MessageType type, std::vector<std::uint8_t> body);
  asio::awaitable<void> connect_on_strand(Url url);
  asio::awaitable<void> open_secure_channel(SecurityTokenRequestType type);
  asio::awaitable<void> read_loop();
  asio::awaitable<void> write_loop();
  asio::awaitable<void> renew_loop();
  asio::awaitable<void> close_on_strand();
  void dispatch(ChannelEvent& event);
  void queue_write(std::vector<std::uint8_t> bytes);
  // Ends the connection: every outstanding request fails with the error.
  void fail_all(End end, const OpcUaError& error);

  Options options_;
  asio::strand<asio::any_io_executor> strand_;
  asio::ip::tcp::socket socket_;
  ChannelCore core_;
  RequestTable<std::shared_ptr<Pending>> table_;
  std::deque<std::vector<std::uint8_t>> outgoing_;
  bool writing_ = false;
  bool closing_ = false;
  asio::steady_timer drained_;
  asio::steady_timer ended_;
  asio::steady_timer renew_timer_;
  std::uint32_t revised_lifetime_ms_ = 0;
  std::function<void()> on_closed_;
  std::atomic<End> end_{End::Open};
  std::atomic<std::uint32_t> next_request_handle_{1};
  std::atomic<std::uint32_t> channel_id_{0};
  std::atomic<std::uint32_t> token_id_{0};
  std::atomic<std::uint32_t> renewals_{0};
};

}  // namespace qm::opcua
