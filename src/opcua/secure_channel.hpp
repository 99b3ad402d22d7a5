#pragma once

// A client secure channel over one TCP connection, with security policy None or signed (and encrypted) under
// one of the policies of channel_security.hpp. All of its state lives on a strand; callers on any executor
// await requests, and many requests may be in flight at once. Responses
// are matched to requests by request id and must be of the request's message type; a request that gets no
// answer within its wait (see timing.hpp) fails with BadTimeout and its late response is dropped. A response beyond
// our message size or chunk count fails its request with BadResponseTooLarge; the channel goes on.
// A request its owner sends by itself to watch the server (a keep-alive read, a Publish) is marked background:
// drop_if_silent lets a late answer to it end the connection only once the calls already waiting for their answers
// have ended.
//
// The channel keeps itself alive while its connection is open: its owner ends it with close() (orderly)
// or abort() (at once).

#include "opcua/channel_core.hpp"
#include "opcua/client_config.hpp"
#include "opcua/error.hpp"
#include "opcua/request_table.hpp"
#include "opcua/service_message.hpp"
#include "opcua/service_result.hpp"
#include "opcua/timing.hpp"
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
#include <set>
#include <string>
#include <vector>

namespace qm::opcua {

inline constexpr std::string_view kConnectionClosedText = "Connection closed unexpectedly";
inline constexpr std::string_view kNotConnectedText = "Unable to send request, transport is not connected";

// The closed-connection text, with the reason the server gave in its Error message when it gave one.
std::string connection_closed_text(std::string_view server_reason = {});

// How long one request may take.
struct CallOptions {
    // The time the server is given, sent as the timeout hint; the channel's request time-out when not set.
    // The client waits response_wait(timeout) for the answer.
    std::optional<std::chrono::milliseconds> timeout;
    // A timeout hint other than the time-out (0: the server applies none).
    std::optional<std::chrono::milliseconds> timeout_hint;
    // Sent by the session itself to watch the server (a keep-alive read, a Publish) rather than for a caller: it
    // does not count as a call waiting for its answer (see SecureChannel::drop_if_silent).
    bool background = false;
};

// Fills in what every request header carries: the time of sending, the request handle and the timeout hint.
void stamp_request_header(RequestHeader& header, UInt32 request_handle, std::chrono::milliseconds timeout_hint);

class SecureChannel : public std::enable_shared_from_this<SecureChannel> {
public:
    struct Options {
        TransportLimits limits;
        DecodeLimits decode_limits;
        std::chrono::milliseconds connect_timeout{5000};
        std::chrono::milliseconds request_timeout{60000};
        std::uint32_t requested_lifetime_ms = 3'600'000;
        HostResolver host_resolver;  // the system's when empty
        // Policy, mode, the client's certificate and key and the server's certificate; None when not set.
        ChannelSecuritySettings security;

        // The channel settings of a client; the decoder's message size limit follows the transport's.
        static Options from(const ClientConfig& config);
    };

    // How the connection ended.
    enum class End { Open, ClosedByPeer, ProtocolError, ClosedLocally };

    // One connect attempt: name look-up, TCP connect, Hello/Acknowledge and OpenSecureChannel, all within
    // the connect time-out. Throws OpcUaError, also for security settings that cannot make a channel (see
    // make_channel_security), for a server nonce of the wrong length, and for an OpenSecureChannel answer whose
    // security header or signature is wrong.
    static asio::awaitable<std::shared_ptr<SecureChannel>> open(asio::any_io_executor executor, Url url,
                                                                Options options);
    // The same on a strand the caller gives (a session's own, so that its calls on the channel need no hand-over).
    static asio::awaitable<std::shared_ptr<SecureChannel>> open(asio::strand<asio::any_io_executor> strand, Url url,
                                                                Options options);

    // Throws OpcUaError for security settings that cannot make a channel. The channel runs on a new strand of
    // `executor`, or on `strand`.
    SecureChannel(asio::any_io_executor executor, Options options);
    SecureChannel(asio::strand<asio::any_io_executor> strand, Options options);
    ~SecureChannel();
    SecureChannel(const SecureChannel&) = delete;
    SecureChannel& operator=(const SecureChannel&) = delete;

    // Sends the request and awaits the reply as it arrived, a response or a ServiceFault. The request
    // header is stamped (stamp_request_header); its authentication token is left as given. Throws OpcUaError
    // when no reply arrives or the reply is not the request's response.
    template <Structure Request>
    asio::awaitable<ServiceReply<ResponseFor_t<Request>>> call_raw(Request request, CallOptions options = {}) {
        const std::chrono::milliseconds timeout = options.timeout.value_or(options_.request_timeout);
        stamp_request_header(request.request_header, next_request_handle(), options.timeout_hint.value_or(timeout));
        const std::vector<std::uint8_t> reply = co_await exchange(
            MessageType::Message, encode_service_message(request), response_wait(timeout), options.background);
        co_return decode_service_response<ResponseFor_t<Request>>(reply, options_.decode_limits);
    }

    // The same, checked: a ServiceFault or a Bad service result throws OpcUaError (see checked_response).
    template <Structure Request>
    asio::awaitable<ResponseFor_t<Request>> call(Request request, CallOptions options = {}) {
        co_return checked_response(co_await call_raw(std::move(request), options));
    }

    // Sends the request without waiting for its answer (dropped when it comes): ends once its bytes are written to
    // the connection, or after `write_wait` when the connection does not take them (a server that stopped reading).
    // The request header is stamped with the channel's request time-out as its hint. Throws OpcUaError when the
    // channel is closed.
    template <Structure Request>
    asio::awaitable<void> send_unanswered(Request request, std::chrono::milliseconds write_wait) {
        stamp_request_header(request.request_header, next_request_handle(), options_.request_timeout);
        co_await send(encode_service_message(request), write_wait);
    }

    // A late answer to a background request suggests a silent server, but a call still waiting for its answer
    // must not fail for it: this waits until none of the calls already waiting when it was called (background
    // requests aside) is left, each ending by its answer or its own time-out; calls sent later are not waited for.
    // Then, when nothing arrived from the server since this was called, the connection ends as with abort(reason)
    // and the result is true. False when the server was heard from meanwhile (it is slow, not silent) or the
    // connection had ended otherwise.
    asio::awaitable<bool> drop_if_silent(OpcUaError reason);

    // Sends CloseSecureChannel and waits, at most `wait`, for the server to close the connection.
    asio::awaitable<void> close(std::chrono::milliseconds wait = kCloseChannelWait);
    // Closes the connection at once; outstanding requests fail, with `reason` when one is given. Safe from any
    // thread.
    void abort(std::optional<OpcUaError> reason = std::nullopt);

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
        Pending(const asio::any_io_executor& executor, MessageType request_type)
            : timer(executor), type(request_type) {}
        asio::steady_timer timer;
        MessageType type;  // of the request; the response must be of the same type
        std::optional<std::vector<std::uint8_t>> body;
        std::optional<OpcUaError> error;
    };

    class CallInFlight;

    UInt32 next_request_handle() { return next_request_handle_.fetch_add(1, std::memory_order_relaxed); }
    // `background`: see CallOptions::background.
    asio::awaitable<std::vector<std::uint8_t>> exchange(MessageType type, std::vector<std::uint8_t> body,
                                                        std::chrono::milliseconds wait, bool background);
    asio::awaitable<std::vector<std::uint8_t>> exchange_on_strand(MessageType type, std::vector<std::uint8_t> body,
                                                                  std::chrono::milliseconds wait, bool background);
    asio::awaitable<void> send(std::vector<std::uint8_t> body, std::chrono::milliseconds write_wait);
    asio::awaitable<void> send_on_strand(std::vector<std::uint8_t> body, std::chrono::milliseconds write_wait);
    asio::awaitable<bool> drop_if_silent_on_strand(OpcUaError reason);
    // Waits until everything queued is written, the connection ends or the deadline passes.
    asio::awaitable<void> drain_writes(std::chrono::steady_clock::time_point deadline);
    asio::awaitable<void> connect_on_strand(Url url);
    asio::awaitable<void> open_secure_channel(SecurityTokenRequestType type, std::chrono::milliseconds timeout_hint,
                                              std::chrono::milliseconds wait);
    asio::awaitable<void> read_loop();
    asio::awaitable<void> write_loop();
    asio::awaitable<void> renew_loop();
    asio::awaitable<void> close_on_strand(std::chrono::milliseconds wait);
    void dispatch(ChannelEvent& event);
    void queue_write(std::vector<std::uint8_t> bytes);
    // Ends the connection: every outstanding request fails with the error.
    void fail_all(End end, const OpcUaError& error);

    Options options_;
    asio::strand<asio::any_io_executor> strand_;
    asio::ip::tcp::socket socket_;
    std::shared_ptr<const ChannelSecurity> security_;  // nothing for policy None
    ChannelCore core_;
    RequestTable<std::shared_ptr<Pending>> table_;
    std::deque<std::vector<std::uint8_t>> outgoing_;
    bool writing_ = false;
    bool closing_ = false;
    asio::steady_timer drained_;
    asio::steady_timer ended_;
    asio::steady_timer renew_timer_;
    // The numbers of the callers' requests waiting for their answers (background ones aside), in the order sent.
    std::set<std::uint64_t> calls_waiting_;
    std::uint64_t next_call_number_ = 0;
    asio::steady_timer calls_settled_;  // cancelled when the oldest of them ends, and when the connection ends
    std::uint64_t reads_ = 0;           // reads that brought bytes from the server
    std::uint32_t revised_lifetime_ms_ = 0;
    std::function<void()> on_closed_;
    std::atomic<End> end_{End::Open};
    std::atomic<std::uint32_t> next_request_handle_{1};
    std::atomic<std::uint32_t> channel_id_{0};
    std::atomic<std::uint32_t> token_id_{0};
    std::atomic<std::uint32_t> renewals_{0};
};

}  // namespace qm::opcua
