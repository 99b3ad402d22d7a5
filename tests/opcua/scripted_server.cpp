/*
 * Runs a loopback OPC UA test server whose connections each run on a strand of their own. A
 * connection either goes to a raw session, or runs the scripted loop: it reads Hello, answers
 * Acknowledge, then for each chunk it builds a Received, records it under the mutex, asks the
 * handler, falls back to the standard reply and carries out the Reply's kind. Outgoing bytes queue
 * on the Connection, and a single write loop drains them in order. Each chunk's sequence number is
 * assigned when the chunk is built. All state sits in a Shared object that the coroutines keep
 * alive after the ScriptedServer itself is gone.
 */
#include "scripted_server.hpp"

#include "opcua/binary_reader.hpp"
#include "opcua/binary_writer.hpp"
#include "opcua/generated/status_codes.hpp"
#include "opcua/tcp_messages.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/read.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <thread>

namespace qm::opcua::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// One accepted connection. Its fields are touched only on its socket's strand, where serve,
// send_later and write_loop all run.
struct Connection {
    Connection(asio::ip::tcp::socket accepted, int index) : socket(std::move(accepted)), number(index) {}
    asio::ip::tcp::socket socket;  // on a strand of its own
    int number;
    // Channel and token ids stay zero until an Open reply decodes; every later chunk carries them.
    std::uint32_t channel_id = 0;
    std::uint32_t token_id = 0;
    // Starts at 1 and is raised once for each chunk built, across all answers on the connection.
    std::uint32_t sequence_number = 1;
    std::deque<Bytes> outgoing;
    // True while a write_loop is running; send starts a new loop only when it is false.
    bool writing = false;
};

}  // namespace

// Reads the 8-byte header, takes the size from bytes 4 to 7, then reads the rest. For example, a
// size of 8 leaves a second read of zero bytes.
asio::awaitable<Bytes> read_message(asio::ip::tcp::socket& socket) {
    Bytes message(kMessageHeaderSize);
    co_await asio::async_read(socket, asio::buffer(message), asio::use_awaitable);
    std::uint32_t size = 0;
    std::memcpy(&size, message.data() + 4, 4);
    // Sizes below the header or above 1 MiB (1048576 bytes) are refused before the buffer grows.
    if (size < kMessageHeaderSize || size > (1u << 20)) throw std::runtime_error("bad message size from the client");
    message.resize(size);
    co_await asio::async_read(socket, asio::buffer(message.data() + kMessageHeaderSize, size - kMessageHeaderSize),
                              asio::use_awaitable);
    co_return message;
}

namespace {

// Parses one single-chunk message of the client (policy None) into what the test sees.
Received parse_request(const Bytes& chunk, int connection, std::uint32_t& request_id) {
    // Expects policy None: an Open chunk carries the policy URI, certificate and thumbprint, and
    // other chunks carry a token id. Both are followed by the sequence number and the request id.
    static const DecodeLimits limits;
    const MessageHeader header = parse_message_header(std::span(chunk).first<kMessageHeaderSize>());
    BinaryReader r(std::span<const std::uint8_t>(chunk).subspan(kMessageHeaderSize), limits);
    r.read<std::uint32_t>();  // channel id
    if (header.type == MessageType::Open) {
        String policy;
        ByteString certificate, thumbprint;
        decode(r, policy);
        decode(r, certificate);
        decode(r, thumbprint);
    } else {
        r.read<std::uint32_t>();  // token id
    }
    r.read<std::uint32_t>();  // sequence number
    request_id = r.read<std::uint32_t>();
    // The reader's state is checked once, after every field has been read.
    if (!r.ok()) throw std::runtime_error("truncated chunk from the client: " + r.error());

    Received received;
    received.connection = connection;
    received.type = header.type;
    received.at = Clock::now();
    // The message starts after the header and sequence header: the type id and the request as
    // sent.
    received.message.assign(chunk.begin() + static_cast<std::ptrdiff_t>(kMessageHeaderSize + r.offset()), chunk.end());
    BinaryReader body(received.message, limits);
    const ExpandedNodeId type_id = read_service_message_type(body);
    // Only numeric type ids are kept; any other leaves type_id at 0, so is<> matches nothing.
    if (const UInt32* id = type_id.node_id.numeric()) received.type_id = *id;
    decode(body, received.header);
    if (!body.ok()) throw std::runtime_error("undecodable request from the client: " + body.error());
    return received;
}

// The answer as the chunks it is sent in.
Bytes reply_chunks(Connection& connection, std::uint32_t request_id, const Reply& reply) {
    // An Open reply sets the ids before the loop below, so they are already in this answer's own
    // chunks.
    if (reply.chunk_type == MessageType::Open) {
        try {
            const auto response = decode_service_message<OpenSecureChannelResponse>(reply.message);
            connection.channel_id = response.security_token.channel_id;
            connection.token_id = response.security_token.token_id;
        } catch (const OpcUaError&) {
            // A test's deliberately broken answer: sent as it is.
        }
    }
    const std::span<const std::uint8_t> message(reply.message);
    // 0 means one chunk. The max with 1 keeps the step nonzero for an empty message. For example,
    // 10 bytes with chunk_body_size 4 make chunks of 4, 4 and 2 bytes, marked C, C and F.
    const std::size_t per_chunk =
        reply.chunk_body_size ? reply.chunk_body_size : std::max<std::size_t>(message.size(), 1);
    Bytes out;
    // The begin == 0 test still sends one final chunk for an empty message.
    for (std::size_t begin = 0; begin == 0 || begin < message.size(); begin += per_chunk) {
        const std::size_t length = std::min(per_chunk, message.size() - begin);
        const std::size_t start = out.size();
        // The size is written as 0 and patched below, once the chunk's length is known.
        write_message_header(out, reply.chunk_type, begin + length < message.size() ? 'C' : 'F', 0);
        BinaryWriter w(out);
        w.write(connection.channel_id);
        if (reply.chunk_type == MessageType::Open) {
            // Open chunks carry the None policy with an empty certificate and thumbprint.
            encode(w, String{std::string(kSecurityPolicyNoneUri)});
            encode(w, ByteString{});
            encode(w, ByteString{});
        } else {
            w.write(connection.token_id);
        }
        w.write(connection.sequence_number++);
        w.write(request_id);
        w.write_bytes(message.subspan(begin, length));
        w.patch_int32(start + 4, static_cast<std::int32_t>(out.size() - start));
    }
    return out;
}

// A fixed 32-byte nonce for the session responses.
ByteString nonce() { return std::vector<std::uint8_t>(32, 7); }

}  // namespace

// The held sends are swapped out under the lock and run after it is released, so a send that calls
// back into the gate cannot deadlock.
void ReplyGate::open() {
    std::vector<std::function<void()>> held;
    {
        std::lock_guard lock(mutex_);
        open_ = true;
        held.swap(held_);
    }
    for (auto& send : held) send();
}

// The open_ flag is checked under the lock, and the send runs outside it. After open(), every call
// runs at once on the caller's thread.
void ReplyGate::when_open(std::function<void()> send) {
    {
        std::lock_guard lock(mutex_);
        if (!open_) {
            held_.push_back(std::move(send));
            return;
        }
    }
    send();
}

Reply fault(StatusCode status, const Received& to) {
    ServiceFault response;
    response.response_header.service_result = status;
    return answer(response, to);
}

// Derives from enable_shared_from_this so that each coroutine holds `self` and the server state
// outlives the ScriptedServer while they run.
struct ScriptedServer::Shared : std::enable_shared_from_this<ScriptedServer::Shared> {
    Shared(asio::any_io_executor executor, Handler on_request, RawSession raw_session)
        : executor(executor),
          acceptor(asio::make_strand(executor), asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)),
          handler(std::move(on_request)),
          raw(std::move(raw_session)) {}

    asio::any_io_executor executor;
    asio::ip::tcp::acceptor acceptor;
    Handler handler;
    RawSession raw;
    // Atomic because set_refusing is called from the test's thread while the accept loop reads it.
    std::atomic<bool> refusing{false};
    // Token ids count up across all connections, starting at 1.
    std::atomic<std::uint32_t> next_token{1};
    mutable std::mutex mutex;
    std::vector<Clock::time_point> accepted;
    std::vector<Received> received;
    // Weak pointers, so this list never keeps a finished connection alive.
    std::vector<std::pair<asio::any_io_executor, std::weak_ptr<Connection>>> open;

    // Ends when an accept fails, as it does once the destructor has closed the acceptor.
    asio::awaitable<void> accept_loop() {
        auto self = shared_from_this();
        for (;;) {
            asio::error_code error;
            asio::ip::tcp::socket socket = co_await acceptor.async_accept(
                asio::make_strand(executor), asio::redirect_error(asio::use_awaitable, error));
            if (error) co_return;
            int number;
            {
                std::lock_guard lock(mutex);
                accepted.push_back(Clock::now());
                // Refused connections are counted and timed too, so connection numbers follow
                // acceptance order.
                number = static_cast<int>(accepted.size());
            }
            if (refusing) {
                socket.close(error);
                continue;
            }
            const auto strand = socket.get_executor();
            auto connection = std::make_shared<Connection>(std::move(socket), number);
            {
                std::lock_guard lock(mutex);
                open.emplace_back(strand, connection);
            }
            asio::co_spawn(strand, raw ? serve_raw(connection) : serve(connection), asio::detached);
        }
    }

    // Holds `self`, and closes the socket however the loop ends.
    asio::awaitable<void> serve(std::shared_ptr<Connection> connection) {
        auto self = shared_from_this();
        try {
            co_await read_message(connection->socket);  // Hello
            const Bytes ack = encode_acknowledge({0, TransportLimits{}});
            co_await asio::async_write(connection->socket, asio::buffer(ack), asio::use_awaitable);
            for (;;) {
                const Bytes chunk = co_await read_message(connection->socket);
                std::uint32_t request_id = 0;
                Received request = parse_request(chunk, connection->number, request_id);
                {
                    std::lock_guard lock(mutex);
                    received.push_back(request);
                }
                std::optional<Reply> reply = handler ? handler(request) : std::nullopt;
                // CloseSecureChannel: the connection ends, unless the test wants a server that ignores it.
                if (request.type == MessageType::Close && !(reply && reply->kind == Reply::Kind::Silence)) break;
                if (!reply) reply = server_standard_reply(request);
                if (reply->kind == Reply::Kind::Silence) continue;
                if (reply->kind == Reply::Kind::CloseConnection) break;
                if (reply->kind == Reply::Kind::ErrorAndClose) {
                    send(connection, encode_error_message(reply->error));
                    // Waits for the queue to drain so that the Error message, and every answer
                    // queued before it, goes out before the socket closes.
                    co_await written(connection);
                    break;
                }
                // A gate comes first, then holding the connection, then a delay; otherwise the
                // answer is sent at once.
                if (reply->gate) {
                    send_when_open(connection, request_id, std::move(*reply));
                } else if (reply->holds_connection) {
                    // Awaited, so no further request is read until this answer is queued.
                    co_await send_later(connection, request_id, std::move(*reply));
                } else if (reply->delay.count() > 0) {
                    // Spawned on the strand and detached, so reading goes on during the delay.
                    asio::co_spawn(connection->socket.get_executor(),
                                   send_later(connection, request_id, std::move(*reply)), asio::detached);
                } else {
                    send(connection, reply_chunks(*connection, request_id, *reply));
                }
            }
        } catch (const std::exception&) {
            // The client went away or sent what this server cannot read: the connection ends.
        }
        asio::error_code ignored;
        connection->socket.close(ignored);
    }

    asio::awaitable<void> serve_raw(std::shared_ptr<Connection> connection) {
        auto self = shared_from_this();
        try {
            co_await raw(connection->socket);
        } catch (const std::exception&) {
            // The client went away, or the script ended the connection by failing.
        }
        asio::error_code ignored;
        connection->socket.close(ignored);
    }

    // The chunk is made when it is sent, so that its sequence number follows the answers sent meanwhile.
    asio::awaitable<void> send_later(std::shared_ptr<Connection> connection, std::uint32_t request_id, Reply reply) {
        // With a zero delay, the timer expires at once; this is the gated case with no extra wait.
        asio::steady_timer timer(connection->socket.get_executor(), reply.delay);
        asio::error_code ignored;
        co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
        // The chunk is built only now, so its sequence number follows every answer sent in the
        // meantime.
        send(connection, reply_chunks(*connection, request_id, reply));
    }

    void send_when_open(const std::shared_ptr<Connection>& connection, std::uint32_t request_id, Reply reply) {
        // The closure is stored in the gate; moving the gate out of the reply keeps the closure
        // from holding its own gate.
        const std::shared_ptr<ReplyGate> gate = std::move(reply.gate);  // the gate keeps no answer of its own alive
        gate->when_open([self = shared_from_this(), connection, request_id, reply = std::move(reply)]() mutable {
            asio::co_spawn(connection->socket.get_executor(),
                           self->send_later(connection, request_id, std::move(reply)), asio::detached);
        });
    }

    // Waits until everything queued on the connection is written.
    static asio::awaitable<void> written(std::shared_ptr<Connection> connection) {
        // Polls every millisecond until write_loop clears `writing`.
        asio::steady_timer timer(connection->socket.get_executor());
        while (connection->writing) {
            timer.expires_after(std::chrono::milliseconds(1));
            co_await timer.async_wait(asio::use_awaitable);
        }
    }

    // Must run on the connection's strand, since `outgoing` and `writing` have no lock.
    void send(const std::shared_ptr<Connection>& connection, Bytes bytes) {
        connection->outgoing.push_back(std::move(bytes));
        if (connection->writing) return;
        connection->writing = true;
        asio::co_spawn(connection->socket.get_executor(), write_loop(connection), asio::detached);
    }

    // On a write error, the rest of the queue is dropped and the loop stops, and a later send
    // starts a new loop.
    static asio::awaitable<void> write_loop(std::shared_ptr<Connection> connection) {
        while (!connection->outgoing.empty()) {
            const Bytes bytes = std::move(connection->outgoing.front());
            connection->outgoing.pop_front();
            asio::error_code error;
            co_await asio::async_write(connection->socket, asio::buffer(bytes),
                                       asio::redirect_error(asio::use_awaitable, error));
            if (error) break;
        }
        connection->outgoing.clear();
        connection->writing = false;
    }

    // The channel id is the connection number and the server nonce is empty. GetEndpoints gets one
    // None endpoint with an anonymous token, Read gets the current time for each node, and any
    // other service gets BadServiceUnsupported.
    Reply server_standard_reply(const Received& request) {
        if (request.is<OpenSecureChannelRequest>()) {
            const auto open_request = request.decoded<OpenSecureChannelRequest>();
            OpenSecureChannelResponse response;
            response.security_token.channel_id = static_cast<UInt32>(request.connection);
            response.security_token.token_id = next_token++;
            response.security_token.created_at = DateTime::now();
            response.security_token.revised_lifetime = open_request.requested_lifetime;
            response.server_nonce = ByteString{std::vector<std::uint8_t>{}};
            return answer(response, request, MessageType::Open);
        }
        if (request.is<GetEndpointsRequest>()) {
            EndpointDescription endpoint;
            endpoint.endpoint_url = url();
            endpoint.server.application_uri = String{"urn:quillmarden:scripted-server"};
            endpoint.server.application_name = LocalizedText{std::nullopt, String{"Scripted server"}};
            endpoint.server.application_type = ApplicationType::Server;
            endpoint.security_mode = MessageSecurityMode::None;
            endpoint.security_policy_uri = String{std::string(kSecurityPolicyNoneUri)};
            endpoint.user_identity_tokens.push_back(
                UserTokenPolicy{String{"anonymous"}, UserTokenType::Anonymous, {}, {}, {}});
            endpoint.transport_profile_uri =
                String{"http://opcfoundation.org/UA-Profile/Transport/uatcp-uasc-uabinary"};
            GetEndpointsResponse response;
            response.endpoints.push_back(endpoint);
            return answer(response, request);
        }
        if (request.is<CreateSessionRequest>()) {
            const auto create = request.decoded<CreateSessionRequest>();
            CreateSessionResponse response;
            // The session id is the connection number in namespace 1, and the token name is
            // derived from it too.
            response.session_id = NodeId(1, static_cast<UInt32>(request.connection));
            response.authentication_token = NodeId(1, "token-" + std::to_string(request.connection));
            response.revised_session_timeout = create.requested_session_timeout;
            response.server_nonce = nonce();
            return answer(response, request);
        }
        if (request.is<ActivateSessionRequest>()) {
            ActivateSessionResponse response;
            response.server_nonce = nonce();
            return answer(response, request);
        }
        if (request.is<ReadRequest>()) {
            const auto read = request.decoded<ReadRequest>();
            ReadResponse response;
            for (std::size_t i = 0; i < read.nodes_to_read.size(); ++i) {
                DataValue value;
                value.value = Variant(DateTime::now());
                response.results.push_back(value);
            }
            return answer(response, request);
        }
        if (request.is<CloseSessionRequest>()) return answer(CloseSessionResponse{}, request);
        return fault(status::BadServiceUnsupported, request);
    }

    std::string url() const { return "opc.tcp://127.0.0.1:" + std::to_string(acceptor.local_endpoint().port()); }
};

// The accept loop runs on the acceptor's strand.
ScriptedServer::ScriptedServer(asio::any_io_executor executor, Handler handler)
    : shared_(std::make_shared<Shared>(executor, std::move(handler), nullptr)) {
    asio::co_spawn(shared_->acceptor.get_executor(), shared_->accept_loop(), asio::detached);
}

ScriptedServer::ScriptedServer(asio::any_io_executor executor, RawSession raw_session)
    : shared_(std::make_shared<Shared>(executor, nullptr, std::move(raw_session))) {
    asio::co_spawn(shared_->acceptor.get_executor(), shared_->accept_loop(), asio::detached);
}

// The close is posted to the acceptor's strand, where the accept loop uses it. The posted handler
// holds `shared`, so the state outlives this object.
ScriptedServer::~ScriptedServer() {
    asio::post(shared_->acceptor.get_executor(), [shared = shared_] {
        asio::error_code ignored;
        shared->acceptor.close(ignored);
    });
    drop_connections();
}

std::string ScriptedServer::url() const { return shared_->url(); }

int ScriptedServer::connections() const {
    std::lock_guard lock(shared_->mutex);
    return static_cast<int>(shared_->accepted.size());
}

std::vector<Clock::time_point> ScriptedServer::connection_times() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->accepted;
}

std::vector<Received> ScriptedServer::received() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->received;
}

// Each close is posted to its connection's strand; connections that have already ended fail the
// lock and are skipped. The list is then cleared, so only later connections are dropped by a later
// call.
void ScriptedServer::drop_connections() {
    std::lock_guard lock(shared_->mutex);
    for (auto& [strand, weak] : shared_->open) {
        asio::post(strand, [weak = weak] {
            if (auto connection = weak.lock()) {
                asio::error_code ignored;
                connection->socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
                connection->socket.close(ignored);
            }
        });
    }
    shared_->open.clear();
}

// Takes effect for connections accepted after the call.
void ScriptedServer::set_refusing(bool refusing) { shared_->refusing = refusing; }

Reply ScriptedServer::standard_reply(const Received& request) { return shared_->server_standard_reply(request); }

}  // namespace qm::opcua::test
