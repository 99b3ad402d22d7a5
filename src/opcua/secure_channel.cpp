/*
 * Runs one OPC UA secure channel over TCP: connecting, Hello and Acknowledge, opening and renewing
 * the security token, request/response exchange and closing. Public entry points hop onto strand_,
 * so table_, outgoing_, calls_waiting_ and the timers are touched only on that strand. read_loop
 * feeds received bytes to core_, and dispatch hands each answer to its Pending, waking that
 * Pending's timer. write_loop sends queued messages one at a time, and renew_loop reissues the
 * token. fail_all ends the channel exactly once and wakes every waiter, and each coroutine holds
 * shared_from_this so the channel outlives it.
 */
#include "opcua/secure_channel.hpp"

#include "opcua/cancellable_wait.hpp"
#include "opcua/generated/status_codes.hpp"
#include "opcua/host_lookup.hpp"
#include "opcua/strand_hop.hpp"
#include "opcua/timeout.hpp"

#include <asio/co_spawn.hpp>
#include <asio/connect.hpp>
#include <asio/detached.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/read.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include <algorithm>

namespace qm::opcua {
namespace {

using std::chrono::milliseconds;

// For example, 5000 ms becomes "5000 ms".
std::string ms_text(milliseconds ms) { return std::to_string(ms.count()) + " ms"; }

}  // namespace

// Keeps a caller's request among those waiting for their answers while it lives (however the wait ends), numbered
// in the order sent; the oldest one to end wakes drop_if_silent, which waits for the ones sent before it began.
class SecureChannel::CallInFlight {
public:
    // Background calls such as token renewals are not numbered, so drop_if_silent never waits on
    // them.
    CallInFlight(SecureChannel& channel, bool background) : channel_(background ? nullptr : &channel) {
        // Numbers only grow, so the smallest element of calls_waiting_ is always the oldest call
        // still waiting.
        if (channel_) number_ = *channel_->calls_waiting_.insert(channel_->next_call_number_++).first;
    }
    ~CallInFlight() {
        if (!channel_) return;
        std::set<std::uint64_t>& waiting = channel_->calls_waiting_;
        // The check runs before the erase. Only the end of the oldest call wakes drop_if_silent,
        // since that is the only call its loop compares against.
        const bool oldest = *waiting.begin() == number_;
        waiting.erase(number_);
        if (oldest) channel_->calls_settled_.cancel();
    }
    CallInFlight(const CallInFlight&) = delete;
    CallInFlight& operator=(const CallInFlight&) = delete;

private:
    SecureChannel* channel_;
    std::uint64_t number_ = 0;
};

std::string connection_closed_text(std::string_view server_reason) {
    std::string text(kConnectionClosedText);
    // The server's reason is appended in parentheses only when there is one.
    if (!server_reason.empty()) text += " (" + std::string(server_reason) + ")";
    return text;
}

void stamp_request_header(RequestHeader& header, UInt32 request_handle, milliseconds timeout_hint) {
    header.timestamp = DateTime::now();
    header.request_handle = request_handle;
    // A negative time-out becomes 0, and one longer than UINT32_MAX ms is capped at UINT32_MAX;
    // 5000 ms stays 5000.
    header.timeout_hint = static_cast<UInt32>(std::clamp<std::int64_t>(timeout_hint.count(), 0, UINT32_MAX));
}

SecureChannel::Options SecureChannel::Options::from(const ClientConfig& config) {
    Options options;
    options.limits = config.transport;
    options.decode_limits = config.decode_limits;
    // A transport maximum of 0 leaves the decode limit as configured; any other value replaces it,
    // so decoding and the transport agree.
    if (config.transport.max_message_size != 0)
        options.decode_limits.max_message_size = config.transport.max_message_size;
    options.connect_timeout = config.connect_attempt_timeout;
    options.request_timeout = config.request_timeout;
    options.requested_lifetime_ms = config.channel_lifetime_ms;
    options.host_resolver = config.host_resolver;
    return options;
}

SecureChannel::SecureChannel(asio::any_io_executor executor, Options options)
    : SecureChannel(asio::make_strand(executor), std::move(options)) {}

// calls_settled_ expires at the largest time point, so it only ever ends by cancel(): it works as
// a wake-up signal, not as a clock.
SecureChannel::SecureChannel(asio::strand<asio::any_io_executor> strand, Options options)
    : options_(std::move(options)),
      strand_(std::move(strand)),
      socket_(strand_),
      security_(make_channel_security(options_.security)),
      core_(options_.limits, security_),
      drained_(strand_),
      ended_(strand_),
      renew_timer_(strand_),
      calls_settled_(strand_, asio::steady_timer::time_point::max()) {}

SecureChannel::~SecureChannel() = default;

asio::awaitable<std::shared_ptr<SecureChannel>> SecureChannel::open(asio::any_io_executor executor, Url url,
                                                                    Options options) {
    return open(asio::make_strand(executor), std::move(url), std::move(options));
}

asio::awaitable<std::shared_ptr<SecureChannel>> SecureChannel::open(asio::strand<asio::any_io_executor> strand, Url url,
                                                                    Options options) {
    auto channel = std::make_shared<SecureChannel>(std::move(strand), std::move(options));
    try {
        // The connection is made on the channel's strand, even when the caller runs elsewhere.
        co_await on_strand(channel->strand_, channel->connect_on_strand(std::move(url)));
    } catch (...) {
        // On any failure abort() posts fail_all, which closes the socket and stops any loops
        // already started before the error goes on.
        channel->abort();
        throw;
    }
    co_return channel;
}

asio::awaitable<void> SecureChannel::connect_on_strand(Url url) {
    auto self = shared_from_this();
    // One deadline covers the host look-up, the TCP connect, the Acknowledge and the first
    // OpenSecureChannel; each step gets only what is left.
    const auto deadline = std::chrono::steady_clock::now() + options_.connect_timeout;
    if (url.host.empty()) {
        throw OpcUaError(status::BadTcpEndpointUrlInvalid, "Failed to resolve URL to hostname and port");
    }
    const std::string address = url.host_and_port();
    const auto timed_out = [&] {
        return OpcUaError(status::BadCommunicationError, "Could not connect to host " + address + ", timed out after " +
                                                             ms_text(options_.connect_timeout));
    };

    // The addresses: a numeric host as it is, a name through the look-up.
    std::vector<asio::ip::address> addresses;
    asio::error_code not_numeric;
    const auto numeric = asio::ip::make_address(url.host, not_numeric);
    if (!not_numeric) {
        addresses.push_back(numeric);
    } else {
        // complete_within reports false when the time left runs out first, and that becomes the
        // time-out error.
        const bool looked_up = co_await complete_within(
            [](asio::strand<asio::any_io_executor> strand, std::string host, HostResolver resolver,
               std::vector<asio::ip::address>& out) -> asio::awaitable<void> {
                out = co_await look_up_host(std::move(strand), std::move(host), std::move(resolver));
            }(strand_, url.host, options_.host_resolver, addresses),
            time_left(deadline));
        if (!looked_up) throw timed_out();
        if (addresses.empty()) {
            throw OpcUaError(status::BadTcpEndpointUrlInvalid,
                             "Invalid address " + address + ", does not resolve to any socket");
        }
    }

    // TCP connect: each address in turn, all within what is left of the connect time-out.
    std::vector<asio::ip::tcp::endpoint> endpoints;
    for (const auto& each : addresses) endpoints.emplace_back(each, url.port_or_default());
    asio::error_code connect_error;
    // async_connect tries the endpoints in order until one accepts; connect_error is set only when
    // every one fails.
    const bool connected_in_time = co_await complete_within(
        [](asio::ip::tcp::socket& socket, const std::vector<asio::ip::tcp::endpoint>& endpoints,
           asio::error_code& error) -> asio::awaitable<void> {
            co_await asio::async_connect(socket, endpoints, asio::redirect_error(asio::use_awaitable, error));
        }(socket_, endpoints, connect_error),
        time_left(deadline));
    if (!connected_in_time) throw timed_out();
    if (connect_error) {
        throw OpcUaError(status::BadCommunicationError,
                         "Could not connect to host " + address + ", " + connect_error.message());
    }
    asio::error_code ignored;
    // Disables Nagle's algorithm so that small request chunks go out at once. Failing to set it is
    // not an error.
    socket_.set_option(asio::ip::tcp::no_delay(true), ignored);

    // Hello, then the Acknowledge.
    const std::vector<std::uint8_t> hello = core_.hello(url.to_string());
    asio::error_code write_error;
    co_await asio::async_write(socket_, asio::buffer(hello), asio::redirect_error(asio::use_awaitable, write_error));
    if (write_error) {
        throw OpcUaError(status::BadCommunicationError, "Cannot send hello to server, err = " + write_error.message());
    }
    const bool acknowledged_in_time = co_await complete_within(
        [](SecureChannel& channel) -> asio::awaitable<void> {
            std::vector<std::uint8_t> buffer(4096);
            // Reads until an event is an Acknowledge. After each read only one event is taken, and
            // any event of another kind is discarded.
            for (;;) {
                asio::error_code error;
                const std::size_t n = co_await channel.socket_.async_read_some(
                    asio::buffer(buffer), asio::redirect_error(asio::use_awaitable, error));
                if (error) {
                    // End of stream is named in words; any other socket error is reported with its
                    // message.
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
        time_left(deadline));
    if (!acknowledged_in_time) {
        throw OpcUaError(status::BadTimeout,
                         "No Acknowledge from the server within " + ms_text(options_.connect_timeout));
    }

    // The first OpenSecureChannel gets what is left of the connect time-out.
    asio::co_spawn(strand_, read_loop(), asio::detached);
    // (A hint of 0 would tell the server "no time-out".)
    const milliseconds left = time_left(deadline);
    // The hint is kept at 1 ms or more, while the wait itself is the exact time left.
    co_await open_secure_channel(SecurityTokenRequestType::Issue, std::max(left, milliseconds(1)), left);
    // Renewal starts only once the first token exists.
    asio::co_spawn(strand_, renew_loop(), asio::detached);
}

asio::awaitable<void> SecureChannel::open_secure_channel(SecurityTokenRequestType type, milliseconds timeout_hint,
                                                         milliseconds wait) {
    OpenSecureChannelRequest request;
    stamp_request_header(request.request_header, next_request_handle(), timeout_hint);
    request.client_protocol_version = kClientProtocolVersion;
    request.request_type = type;
    // A fresh nonce for every token: the token's keys come from it and the server's.
    const crypto::Bytes client_nonce = security_ ? security_->create_nonce() : crypto::Bytes{};
    request.security_mode = security_ ? options_.security.mode : MessageSecurityMode::None;
    request.client_nonce = ByteString{client_nonce};
    request.requested_lifetime = options_.requested_lifetime_ms;
    // A renewal is the channel's own business, not a caller's call.
    const std::vector<std::uint8_t> reply =
        co_await exchange_on_strand(MessageType::Open, encode_service_message(request), wait, true);
    const OpenSecureChannelResponse response =
        checked_response(decode_service_response<OpenSecureChannelResponse>(reply, options_.decode_limits));
    std::optional<TokenKeys> keys;
    if (security_) {
        const crypto::Bytes server_nonce = response.server_nonce.value_or(crypto::Bytes{});
        // The server's nonce must have exactly the length the policy expects before keys are
        // derived from it; a missing nonce counts as zero bytes.
        if (server_nonce.size() != security_->nonce_length()) {
            throw OpcUaError(status::BadNonceInvalid, "The server's nonce has " + std::to_string(server_nonce.size()) +
                                                          " bytes instead of " +
                                                          std::to_string(security_->nonce_length()));
        }
        keys = security_->derive_keys(client_nonce, server_nonce);
    }
    // From here on core_ uses this channel id, token id and these keys for the messages it
    // encodes.
    core_.set_security_token(response.security_token.channel_id, response.security_token.token_id, std::move(keys));
    channel_id_ = response.security_token.channel_id;
    token_id_ = response.security_token.token_id;
    revised_lifetime_ms_ = response.security_token.revised_lifetime;
}

asio::awaitable<void> SecureChannel::renew_loop() {
    auto self = shared_from_this();
    while (is_open()) {
        // Each pass computes a new wait from the lifetime the server granted on the last
        // (re)issue.
        renew_timer_.expires_after(token_renewal_wait(revised_lifetime_ms_, options_.requested_lifetime_ms));
        asio::error_code error;
        // The error is ignored: a cancel from fail_all also wakes the wait, and the is_open check
        // that follows ends the loop.
        co_await renew_timer_.async_wait(asio::redirect_error(asio::use_awaitable, error));
        if (!is_open()) break;
        try {
            co_await open_secure_channel(SecurityTokenRequestType::Renew, options_.request_timeout,
                                         response_wait(options_.request_timeout));
            renewals_.fetch_add(1);
        } catch (const OpcUaError& failure) {
            // A failed renewal ends the whole channel, and the loop then stops through is_open().
            fail_all(End::ProtocolError, failure);
        } catch (const std::exception& failure) {
            fail_all(End::ProtocolError, OpcUaError(status::BadInternalError, failure.what()));
        }
    }
}

asio::awaitable<std::vector<std::uint8_t>> SecureChannel::exchange(MessageType type, std::vector<std::uint8_t> body,
                                                                   milliseconds wait, bool background) {
    return on_strand(strand_, exchange_on_strand(type, std::move(body), wait, background));
}

asio::awaitable<std::vector<std::uint8_t>> SecureChannel::exchange_on_strand(MessageType type,
                                                                             std::vector<std::uint8_t> body,
                                                                             milliseconds wait, bool background) {
    auto self = shared_from_this();
    // Checked before a call number or request id is spent.
    if (!is_open()) throw OpcUaError(status::BadNotConnected, std::string(kNotConnectedText));
    // Lives until this coroutine ends, however the wait below ends.
    const CallInFlight in_flight(*this, background);
    const std::uint32_t request_id = core_.next_request_id();
    std::vector<std::uint8_t> chunks = core_.encode_message(type, request_id, body);
    auto pending = std::make_shared<Pending>(strand_, type);
    pending->timer.expires_after(wait);
    // The Pending's timer is both the time-out and the wake-up. dispatch or fail_all set body or
    // error and cancel the timer.
    table_.add(request_id, pending);
    queue_write(std::move(chunks));

    asio::error_code error;
    // error holds operation_aborted after a cancel and is empty when the time ran out.
    co_await pending->timer.async_wait(asio::redirect_error(asio::use_awaitable, error));
    // A delivered body wins over any error that fail_all may set later.
    if (pending->body) co_return std::move(*pending->body);
    if (pending->error) throw *pending->error;
    // Takes the id out so that a late response finds nothing and is dropped.
    table_.take(request_id);
    // The wait ran its full length with no answer.
    if (!error) throw OpcUaError(status::BadTimeout, "Message timed out");
    // Cancelled with neither a body nor an error, which is not a time-out.
    throw std::system_error(asio::error::operation_aborted);
}

asio::awaitable<void> SecureChannel::send(std::vector<std::uint8_t> body, milliseconds write_wait) {
    return on_strand(strand_, send_on_strand(std::move(body), write_wait));
}

asio::awaitable<void> SecureChannel::send_on_strand(std::vector<std::uint8_t> body, milliseconds write_wait) {
    auto self = shared_from_this();
    if (!is_open()) throw OpcUaError(status::BadNotConnected, std::string(kNotConnectedText));
    // Its id is in no table: the answer, when it comes, is dropped.
    queue_write(core_.encode_message(MessageType::Message, core_.next_request_id(), body));
    // Returns once the queue is drained, the channel has ended or write_wait has passed; the
    // deadline running out throws nothing.
    co_await drain_writes(std::chrono::steady_clock::now() + write_wait);
}

asio::awaitable<bool> SecureChannel::drop_if_silent(OpcUaError reason) {
    return on_strand(strand_, drop_if_silent_on_strand(std::move(reason)));
}

asio::awaitable<bool> SecureChannel::drop_if_silent_on_strand(OpcUaError reason) {
    auto self = shared_from_this();
    // Any read during the wait shows the server is still sending, which keeps the connection.
    const std::uint64_t reads_before = reads_;
    // Calls sent from now on neither lengthen the wait nor keep the connection: under a stream of calls to a hung
    // server there would always be one left waiting.
    const std::uint64_t sent_before = next_call_number_;
    // calls_settled_ wakes when the oldest call ends or the channel fails. For example, with calls
    // {4, 7} waiting and sent_before 8: 4 ends and the loop wakes, 7 is still below 8, so it waits
    // again; 7 ends, the set is empty and the loop stops.
    while (is_open() && !calls_waiting_.empty() && *calls_waiting_.begin() < sent_before)
        co_await wait_unless_cancelled(calls_settled_);
    // Returns false when the channel has already ended or bytes arrived meanwhile; only a silent
    // server is dropped.
    if (!is_open() || reads_ != reads_before) co_return false;
    fail_all(End::ClosedLocally, reason);
    co_return true;
}

void SecureChannel::queue_write(std::vector<std::uint8_t> bytes) {
    outgoing_.push_back(std::move(bytes));
    // writing_ ensures a single write loop, so messages go out whole and in queue order without
    // interleaving.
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
            fail_all(End::ClosedByPeer, OpcUaError(status::BadConnectionClosed, connection_closed_text()));
            break;
        }
    }
    // After a failure, messages still queued are discarded rather than sent.
    outgoing_.clear();
    writing_ = false;
    // Wakes drain_writes whether the queue emptied or the channel failed.
    drained_.cancel();
}

asio::awaitable<void> SecureChannel::read_loop() {
    auto self = shared_from_this();
    std::vector<std::uint8_t> buffer(1u << 16);
    try {
        while (is_open()) {
            asio::error_code error;
            const std::size_t n = co_await socket_.async_read_some(asio::buffer(buffer),
                                                                   asio::redirect_error(asio::use_awaitable, error));
            if (error) {
                // closing_ is set by close_on_strand, so the server hanging up after a
                // CloseSecureChannel counts as a local close.
                fail_all(closing_ ? End::ClosedLocally : End::ClosedByPeer,
                         OpcUaError(status::BadConnectionClosed, connection_closed_text()));
                break;
            }
            // Counts reads for drop_if_silent's check that the server is alive.
            ++reads_;
            core_.feed(std::span(buffer.data(), n));
            // Drains every complete event before the next read, and stops early when dispatch
            // ended the channel.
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
            // take() removes the id, so each request ends only once, whether by response, time-out
            // or failure.
            if (auto pending = table_.take(event.request_id)) {
                if (event.type != (*pending)->type) {
                    // An OPN answered by a MSG (or the other way round): the server and the client no longer agree on
                    // what the channel is doing.
                    const OpcUaError mismatch(status::BadTcpMessageTypeInvalid,
                                              "Response of type " + std::string(message_type_text(event.type)) +
                                                  " to a request of type " +
                                                  std::string(message_type_text((*pending)->type)));
                    (*pending)->error = mismatch;
                    (*pending)->timer.cancel();
                    // The request already has its own error and is out of the table, so fail_all
                    // does not overwrite it.
                    fail_all(End::ProtocolError, mismatch);
                    break;
                }
                (*pending)->body = std::move(event.body);
                (*pending)->timer.cancel();
            }
            // A response to a request that timed out (or was never sent) is dropped.
            break;
        case ChannelEvent::Kind::Abort:
        case ChannelEvent::Kind::TooLarge:
            // Only this request fails; the channel goes on.
            if (auto pending = table_.take(event.request_id)) {
                (*pending)->error =
                    event.kind == ChannelEvent::Kind::Abort
                        ? OpcUaError(event.error.error, "The server aborted the response: " + event.error.reason,
                                     event.error.error)
                        : OpcUaError(event.error.error, event.error.reason);
                (*pending)->timer.cancel();
            }
            break;
        // An Error message from the server ends the channel and every request.
        case ChannelEvent::Kind::Error:
            fail_all(End::ClosedByPeer,
                     OpcUaError(event.error.error, connection_closed_text(event.error.reason), event.error.error));
            break;
        case ChannelEvent::Kind::Acknowledge: break;
    }
}

void SecureChannel::fail_all(End end, const OpcUaError& error) {
    End expected = End::Open;
    // Only the first caller moves the channel from Open to an end; later calls return at once, so
    // the closing steps run once.
    if (!end_.compare_exchange_strong(expected, end)) return;
    asio::error_code ignored;
    socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
    for (auto& [id, pending] : table_.take_all()) {
        // A body that was already delivered is kept, so a response that arrived just before the
        // failure still reaches its caller.
        if (!pending->body) pending->error = error;
        pending->timer.cancel();
    }
    // Wakes renew_loop, close_on_strand's wait and drop_if_silent so that each one sees the end.
    renew_timer_.cancel();
    ended_.cancel();
    calls_settled_.cancel();
    if (on_closed_) {
        // Moved out before the call, so the callback runs at most once.
        auto on_closed = std::move(on_closed_);
        on_closed();
    }
}

void SecureChannel::set_on_closed(std::function<void()> on_closed) {
    asio::post(strand_, [self = shared_from_this(), on_closed = std::move(on_closed)]() mutable {
        // Posted to the strand. When the channel has already ended, the callback runs at once, so
        // a late registration still learns of the close.
        if (self->is_open()) {
            self->on_closed_ = std::move(on_closed);
        } else {
            on_closed();
        }
    });
}

void SecureChannel::abort(std::optional<OpcUaError> reason) {
    asio::post(strand_, [self = shared_from_this(), reason = std::move(reason)] {
        // Without a reason the generic BadConnectionClosed is used.
        self->fail_all(End::ClosedLocally,
                       reason.value_or(OpcUaError(status::BadConnectionClosed, "The secure channel was closed")));
    });
}

asio::awaitable<void> SecureChannel::drain_writes(std::chrono::steady_clock::time_point deadline) {
    // write_loop cancels drained_ when it stops, which ends this wait before the deadline.
    drained_.expires_at(deadline);
    while (writing_ && is_open()) {
        asio::error_code woken;
        co_await drained_.async_wait(asio::redirect_error(asio::use_awaitable, woken));
        // An empty code means the deadline expired rather than a cancel from write_loop.
        if (!woken) break;  // the wait ran out
    }
}

asio::awaitable<void> SecureChannel::close(milliseconds wait) { return on_strand(strand_, close_on_strand(wait)); }

asio::awaitable<void> SecureChannel::close_on_strand(milliseconds wait) {
    auto self = shared_from_this();
    // Closing a channel that has already ended does nothing.
    if (!is_open()) co_return;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    CloseSecureChannelRequest request;
    stamp_request_header(request.request_header, next_request_handle(), wait);
    try {
        // An encoding error for the CloseSecureChannel is swallowed; the channel closes either
        // way.
        queue_write(core_.encode_message(MessageType::Close, core_.next_request_id(), encode_service_message(request)));
    } catch (const OpcUaError&) {}
    // Set before the waits, so the read error caused by the server hanging up is recorded as
    // ClosedLocally.
    closing_ = true;
    co_await drain_writes(deadline);
    asio::error_code error;
    if (is_open()) {
        // Half-closes the socket only after the queue drained, so the CloseSecureChannel goes out
        // first.
        socket_.shutdown(asio::ip::tcp::socket::shutdown_send, error);
        // The server answers CloseSecureChannel by closing the connection; wait for that, briefly.
        ended_.expires_at(deadline);
        co_await ended_.async_wait(asio::redirect_error(asio::use_awaitable, error));
    }
    // Always ends the channel, whether the server closed in time or the deadline passed; this does
    // nothing when it has already ended.
    fail_all(End::ClosedLocally, OpcUaError(status::BadConnectionClosed, "The secure channel was closed"));
}

}  // namespace qm::opcua
