// A scripted peer on 127.0.0.1 that answers the Hello and the OpenSecureChannel with bytes a test chooses:
// every malformed or missing answer must give a clear error, never a crash or a hang.

#include "client_test_support.hpp"
#include "scripted_server.hpp"

#include "opcua/binary_writer.hpp"
#include "opcua/channel_core.hpp"
#include "opcua/codec.hpp"
#include "opcua/discovery.hpp"
#include "opcua/generated/status_codes.hpp"
#include "opcua/secure_channel.hpp"
#include "opcua/service_message.hpp"
#include "opcua/url.hpp"

#include <gtest/gtest.h>
#include <asio/ip/tcp.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include <atomic>
#include <cstring>
#include <optional>

namespace qm::opcua::test {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

struct Script {
    std::optional<Bytes> hello_reply;  // nothing: never answer
    std::optional<Bytes> open_reply;   // nothing: never answer the OpenSecureChannel
    bool close_after = true;           // close the connection after the last reply
};

// A peer that answers the Hello and the OpenSecureChannel with the script's bytes.
ScriptedServer::RawSession play(Script script) {
    return [script](asio::ip::tcp::socket& socket) -> asio::awaitable<void> {
        co_await read_message(socket);  // Hello
        if (script.hello_reply) {
            co_await asio::async_write(socket, asio::buffer(*script.hello_reply), asio::use_awaitable);
            if (script.open_reply || !script.close_after) {
                co_await read_message(socket);  // OpenSecureChannel
                if (script.open_reply)
                    co_await asio::async_write(socket, asio::buffer(*script.open_reply), asio::use_awaitable);
            }
        }
        if (!script.close_after || !script.hello_reply) {
            // Hold the connection open until the client gives up and closes it.
            co_await read_message(socket);
        }
    };
}

Bytes good_ack() { return encode_acknowledge({0, TransportLimits{}}); }

// An OPN chunk with the None security header and the given body.
Bytes open_chunk(const Bytes& body, std::optional<std::uint32_t> declared_size = {}) {
    Bytes out;
    write_message_header(out, MessageType::Open, 'F', 0);
    BinaryWriter w(out);
    w.write(std::uint32_t{1});
    encode(w, String{std::string(kSecurityPolicyNoneUri)});
    encode(w, ByteString{});
    encode(w, ByteString{});
    w.write(std::uint32_t{1});  // sequence number
    w.write(std::uint32_t{1});  // request id of the client's OpenSecureChannel
    w.write_bytes(body);
    w.patch_int32(4, static_cast<std::int32_t>(declared_size.value_or(static_cast<std::uint32_t>(out.size()))));
    return out;
}

// A well-formed OpenSecureChannelResponse in a MSG chunk (token 0, the token of a channel not yet open).
Bytes open_response_as_message() {
    OpenSecureChannelResponse response;
    response.security_token = ChannelSecurityToken{1, 1, DateTime::now(), 600000};
    Bytes out;
    write_message_header(out, MessageType::Message, 'F', 0);
    BinaryWriter w(out);
    w.write(std::uint32_t{1});  // channel id
    w.write(std::uint32_t{0});  // token id
    w.write(std::uint32_t{1});  // sequence number
    w.write(std::uint32_t{1});  // request id of the client's OpenSecureChannel
    w.write_bytes(encode_service_message(response));
    w.patch_int32(4, static_cast<std::int32_t>(out.size()));
    return out;
}

std::optional<OpcUaError> failure_of(TestRuntime& runtime, const ClientConfig& config, const std::string& url) {
    try {
        runtime.run(get_endpoints(config, url));
    } catch (const OpcUaError& error) {
        return error;
    }
    return std::nullopt;
}

std::string error_of(TestRuntime& runtime, const ClientConfig& config, const std::string& url) {
    const std::optional<OpcUaError> failure = failure_of(runtime, config, url);
    return failure ? failure->what() : "no error";
}

// Where the time-out is what is tested, a short one; where the peer answers, one far longer than an answer takes on
// a loaded machine, so that the error is the answer's. Where the Acknowledge comes but the OpenSecureChannel is never
// answered, the wait spans both: long enough for the Acknowledge to come first on a loaded machine.
constexpr std::chrono::milliseconds kUnanswered = 300ms;
constexpr std::chrono::milliseconds kOpenUnanswered = 3s;
constexpr std::chrono::milliseconds kAnswered = 30s;

// A client that waits `timeout` for the connect and for each request.
ClientConfig waiting(std::chrono::milliseconds timeout) {
    ClientConfig config = test_client_config();
    config.connect_attempt_timeout = timeout;
    config.request_timeout = timeout;
    return config;
}

TEST(ScriptedPeer, HostileOrMissingAnswersGiveClearErrors) {
    Bytes truncated = open_chunk(Bytes(40, 0));
    truncated.resize(truncated.size() - 20);  // the declared size promises more than arrives before the close
    Bytes error_message = encode_error_message({status::BadTcpEndpointUrlInvalid, "unknown endpoint"});
    Bytes wrong_type = good_ack();
    std::memcpy(wrong_type.data(), "XYZ", 3);

    struct Case {
        const char* name;
        Script script;
        std::string expected;
        std::chrono::milliseconds timeout = kAnswered;
    };
    const Case cases[] = {
        {"never answers the Hello",
         {std::nullopt, std::nullopt, true},
         "BadTimeout: No Acknowledge from the server within 300 ms",
         kUnanswered},
        {"Error instead of Acknowledge",
         {error_message, std::nullopt, true},
         "BadConnectionClosed: Unexpected error while waiting for server ACK. Expected ACK, got ERR "
         "(BadTcpEndpointUrlInvalid: unknown endpoint)"},
        {"wrong message type",
         {wrong_type, std::nullopt, true},
         "BadTcpMessageTypeInvalid: Unknown message type 'XYZ' from the server"},
        {"absurd length",
         {Bytes{'A', 'C', 'K', 'F', 0xFF, 0xFF, 0xFF, 0x7F}, std::nullopt, true},
         "BadTcpMessageTooLarge: Chunk of 2147483647 bytes exceeds the receive buffer size 65536"},
        {"small buffers",
         {encode_acknowledge({0, TransportLimits{4096, 4096, 0, 0}}), std::nullopt, true},
         "BadTcpInternalError: ACK buffer sizes (send=4096, recv=4096) below minimum chunk size 8192"},
        {"higher protocol version",
         {encode_acknowledge({3, TransportLimits{}}), std::nullopt, true},
         "BadProtocolVersionUnsupported: Server returned protocol_version 3, higher than client's 0"},
        {"closed after the Hello",
         {good_ack(), std::nullopt, true},
         "BadConnectionClosed: Connection closed unexpectedly"},
        {"never answers the OpenSecureChannel",
         {good_ack(), std::nullopt, false},
         "BadTimeout: Message timed out",
         kOpenUnanswered},
        {"truncated chunk", {good_ack(), truncated, true}, "BadConnectionClosed: Connection closed unexpectedly"},
        {"Error message instead of a response",
         {good_ack(), error_message, true},
         "BadTcpEndpointUrlInvalid: Connection closed unexpectedly (unknown endpoint)"},
        {"OpenSecureChannel answered with a MSG",
         {good_ack(), open_response_as_message(), false},
         "BadTcpMessageTypeInvalid: Response of type MSG to a request of type OPN"},
        {"garbage body", {good_ack(), open_chunk(Bytes{0x3F, 0xFF, 0xFF}), false}, "BadDecodingError"},
        {"absurd chunk length",
         {good_ack(), open_chunk({}, 0xFFFFFFF0u), false},
         "BadTcpMessageTooLarge: Chunk of 4294967280 bytes exceeds the receive buffer size 65536"},
    };
    TestRuntime runtime;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer peer(runtime.executor(), play(c.script));
        const std::string error = error_of(runtime, waiting(c.timeout), peer.url());
        EXPECT_EQ(error.substr(0, c.expected.size()), c.expected) << error;
    }
}

// A status the server sent is kept as its reason for the failure, also where the error reports something else;
// failures the client finds on its own have none.
TEST(ScriptedPeer, TheServersReasonIsKeptApartFromTheClientsOwnFailures) {
    ServiceFault fault;
    fault.response_header.service_result = status::BadSecurityChecksFailed;
    const Bytes error_message = encode_error_message({status::BadTcpEndpointUrlInvalid, "unknown endpoint"});
    struct Case {
        const char* name;
        Script script;
        std::optional<StatusCode> reason;
        std::chrono::milliseconds timeout = kAnswered;
    };
    const Case cases[] = {
        {"Error instead of Acknowledge", {error_message, std::nullopt, true}, status::BadTcpEndpointUrlInvalid},
        {"Error message instead of a response", {good_ack(), error_message, true}, status::BadTcpEndpointUrlInvalid},
        {"ServiceFault to the OpenSecureChannel",
         {good_ack(), open_chunk(encode_service_message(fault)), false},
         status::BadSecurityChecksFailed},
        {"never answers the Hello", {std::nullopt, std::nullopt, true}, std::nullopt, kUnanswered},
        {"closed after the Hello", {good_ack(), std::nullopt, true}, std::nullopt},
        {"garbage body", {good_ack(), open_chunk(Bytes{0x3F, 0xFF, 0xFF}), false}, std::nullopt},
    };
    TestRuntime runtime;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer peer(runtime.executor(), play(c.script));
        const std::optional<OpcUaError> failure = failure_of(runtime, waiting(c.timeout), peer.url());
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->server_reason(), c.reason) << failure->what();
    }
}

// A server that ignores the limits of our Hello: its response beyond our message size or chunk count fails that
// call only, and the next call is answered on the same channel.
TEST(ScriptedPeer, AResponseBeyondOurLimitsFailsOnlyItsCall) {
    struct Case {
        const char* name;
        std::size_t value_bytes;
        std::size_t chunk_bytes;
        std::string expected;
    };
    const Case cases[] = {
        {"over the 16 MiB message size", 17u << 20, 60'000,
         "BadResponseTooLarge: Response exceeds the message size limit 16777216"},
        {"more chunks than the limit", 600'000, 1'000,
         "BadResponseTooLarge: Response exceeds the chunk count limit 512"},
    };
    ReadRequest read;
    read.nodes_to_read.push_back(ReadValueId{NodeId(0, 2258), 13, {}, {}});
    TestRuntime runtime;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> oversized{true};
        ScriptedServer server(runtime.executor(), [&](const Received& request) -> std::optional<Reply> {
            if (!request.is<ReadRequest>() || !oversized.exchange(false)) return std::nullopt;
            DataValue value;
            value.value = Variant(ByteString{std::vector<std::uint8_t>(c.value_bytes, 0x5A)});
            ReadResponse response;
            response.results.push_back(value);
            return answer(response, request).in_chunks_of(c.chunk_bytes);
        });
        const ClientConfig config = test_client_config();
        const auto channel = runtime.run(SecureChannel::open(runtime.executor(), parse_opc_tcp_url(server.url()),
                                                             SecureChannel::Options::from(config)));
        try {
            runtime.run(channel->call(read));
            ADD_FAILURE() << "the oversized response was taken";
        } catch (const OpcUaError& error) {
            EXPECT_EQ(std::string(error.what()), c.expected);
        }
        EXPECT_EQ(runtime.run(channel->call(read)).results.size(), 1u);
        EXPECT_TRUE(channel->is_open());
        EXPECT_EQ(server.connections(), 1);
        runtime.run(channel->close());
    }
}

TEST(ScriptedPeer, RetriesOnceAttemptPlusTheRetryLimit) {
    TestRuntime runtime;
    for (int retries : {0, 2}) {
        ScriptedServer peer(runtime.executor(), play(Script{good_ack(), std::nullopt, true}));
        ClientConfig config = waiting(kAnswered);
        config.connect_retries = retries;
        const std::string error = error_of(runtime, config, peer.url());
        EXPECT_EQ(error, "BadConnectionClosed: Connection closed unexpectedly");
        EXPECT_EQ(peer.connections(), retries + 1);
    }
}

TEST(ScriptedPeer, NothingListening) {
    TestRuntime runtime;
    std::string url;
    {
        asio::io_context context;
        asio::ip::tcp::acceptor acceptor(context, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
        url = "opc.tcp://127.0.0.1:" + std::to_string(acceptor.local_endpoint().port());
    }
    const std::string error = error_of(runtime, waiting(kAnswered), url);
    EXPECT_EQ(error, "BadCommunicationError: Could not connect to host " + url.substr(10) + ", Connection refused");
    EXPECT_EQ(error_of(runtime, waiting(kAnswered), "opc.tcp://:4840"),
              "BadTcpEndpointUrlInvalid: Failed to resolve URL to hostname and port");
}

}  // namespace
}  // namespace qm::opcua::test
