#pragma once

// A scripted OPC UA server on 127.0.0.1 for the stack's tests. It speaks just enough of the protocol for a
// session on policy None (Hello/Acknowledge, OpenSecureChannel, GetEndpoints, CreateSession, ActivateSession,
// Read, CloseSession, CloseSecureChannel), answers each request the standard way unless the test's handler
// answers otherwise (a fault, silence, a late answer, a closed connection), and records what arrived and when.
// For bytes no server would send, a raw mode hands each connection's socket to the test instead.

#include "opcua/channel_core.hpp"
#include "opcua/codec.hpp"
#include "opcua/generated/types.hpp"
#include "opcua/service_message.hpp"
#include "opcua/status_code.hpp"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qm::opcua::test {

using Clock = std::chrono::steady_clock;

// Holds back the answers given to it until the test opens it: for a test that must see something happen while an
// answer is still to come, however late the threads run. Safe from any thread.
class ReplyGate {
public:
    // Sends the answers held so far; from now on, an answer given to the gate goes out at once.
    void open();
    // Runs `send` once the gate is open: at once when it is.
    void when_open(std::function<void()> send);

private:
    std::mutex mutex_;
    bool open_ = false;
    std::vector<std::function<void()>> held_;
};

// One request the server received.
struct Received {
    int connection = 0;  // 1 for the first connection accepted
    MessageType type = MessageType::Message;
    std::uint32_t type_id = 0;  // the binary encoding id of the request
    RequestHeader header;
    std::vector<std::uint8_t> message;  // type id and request, as sent
    Clock::time_point at;

    template <Structure Request>
    bool is() const {
        return type_id == Request::binary_encoding_id;
    }
    template <Structure Request>
    Request decoded() const {
        return decode_service_message<Request>(message);
    }
};

// What the server does about one request.
struct Reply {
    enum class Kind { Answer, Silence, CloseConnection, ErrorAndClose };
    Kind kind = Kind::Answer;
    MessageType chunk_type = MessageType::Message;  // of the answer
    std::vector<std::uint8_t> message;              // type id and response
    std::chrono::milliseconds delay{0};             // before the answer is sent
    std::size_t chunk_body_size = 0;                // the most message bytes one chunk carries; 0: one chunk
    bool holds_connection = false;                  // nothing more is read on the connection until it is sent
    std::shared_ptr<ReplyGate> gate;                // the answer waits for it to open (then for `delay`)
    ErrorMessage error;                             // ErrorAndClose: the Error message sent before the close

    static Reply silence() { return of_kind(Kind::Silence); }
    static Reply close_connection() { return of_kind(Kind::CloseConnection); }
    // An Error message, after the answers already due, and then the connection closed: how a server refuses a
    // request it will not serve on the channel (an answer over its own message size, say).
    static Reply error_and_close(StatusCode status, std::string reason) {
        Reply reply = of_kind(Kind::ErrorAndClose);
        reply.error = ErrorMessage{status, std::move(reason)};
        return reply;
    }
    static Reply of_kind(Kind kind) {
        Reply reply;
        reply.kind = kind;
        return reply;
    }
    Reply after(std::chrono::milliseconds wait) && {
        delay = wait;
        return std::move(*this);
    }
    // Sent after `wait`, during which the server reads no other request of the connection, as a server that works on
    // one request at a time (answers already due meanwhile still go out).
    Reply after_holding_the_connection(std::chrono::milliseconds wait) && {
        delay = wait;
        holds_connection = true;
        return std::move(*this);
    }
    // Sent once the gate is open, whenever the test opens it.
    Reply held_by(std::shared_ptr<ReplyGate> until_open) && {
        gate = std::move(until_open);
        return std::move(*this);
    }
    // Sent in chunks of at most `body_bytes` message bytes each, whatever limits the client announced.
    Reply in_chunks_of(std::size_t body_bytes) && {
        chunk_body_size = body_bytes;
        return std::move(*this);
    }
};

// The response with its header filled in for the request (request handle, time, Good).
template <Structure Response>
Reply answer(Response response, const Received& to, MessageType chunk_type = MessageType::Message) {
    response.response_header.request_handle = to.header.request_handle;
    response.response_header.timestamp = DateTime::now();
    Reply reply;
    reply.chunk_type = chunk_type;
    reply.message = encode_service_message(response);
    return reply;
}

// A ServiceFault with the status.
Reply fault(StatusCode status, const Received& to);

// One whole message (or chunk) from the socket: the 8-byte header and the rest it announces.
asio::awaitable<std::vector<std::uint8_t>> read_message(asio::ip::tcp::socket& socket);

class ScriptedServer {
public:
    // Decides the reply to a request; nothing for the standard reply.
    using Handler = std::function<std::optional<Reply>(const Received&)>;
    // Serves one connection byte by byte; the connection is closed when it returns or throws.
    using RawSession = std::function<asio::awaitable<void>(asio::ip::tcp::socket&)>;

    explicit ScriptedServer(asio::any_io_executor executor, Handler handler = {});
    ScriptedServer(asio::any_io_executor executor, RawSession raw_session);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    std::string url() const;
    int connections() const;
    std::vector<Clock::time_point> connection_times() const;
    std::vector<Received> received() const;
    template <Structure Request>
    int count() const {
        int n = 0;
        for (const Received& r : received()) n += r.is<Request>() ? 1 : 0;
        return n;
    }

    // Closes every open connection at once.
    void drop_connections();
    // While refusing, a new connection is closed as soon as it is accepted.
    void set_refusing(bool refusing);
    // The standard reply to a request.
    Reply standard_reply(const Received& request);

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

}  // namespace qm::opcua::test
