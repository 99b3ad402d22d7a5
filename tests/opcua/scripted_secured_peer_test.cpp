// A scripted secured server on 127.0.0.1 (a server-side channel core with the mirrored security): it opens the
// channel properly, then answers the first request with a chunk broken on purpose. Each must end the channel
// with a clear error, never a crash or a hang.

#include "client_test_support.hpp"
#include "scripted_server.hpp"
#include "secured_test_support.hpp"

#include "opcua/generated/status_codes.hpp"
#include "opcua/secure_channel.hpp"
#include "opcua/url.hpp"

#include <gtest/gtest.h>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

namespace qm::opcua::test {
namespace {

using namespace std::chrono_literals;

const std::string kPolicy = "http://opcfoundation.org/UA/SecurityPolicy#Basic256Sha256";

// One case's script: the nonce the server puts in its OpenSecureChannelResponse, and how the
// proper answer to the first service request is turned into the bytes actually sent.
struct SecuredScript {
    // The "short server nonce" case sets 16 so that the client rejects the opening with
    // BadNonceInvalid.
    std::size_t server_nonce_length = 32;
    // Turns the proper answer to the first request into what is sent; `keys` are the server's.
    std::function<Bytes(const Bytes& answer, const TokenKeys& keys)> answer;
};

// The request in a chunk the server core receives.
ChannelEvent take_request(ChannelCore& server, const Bytes& chunk) {
    // The whole chunk is fed at once, so the core must produce an event from it alone; otherwise
    // the throw ends the raw session, and the server closes the socket.
    server.feed(chunk);
    std::optional<ChannelEvent> event = server.next_event();
    if (!event) throw std::runtime_error("no request in the chunk");
    return std::move(*event);
}

// Both are captured by copy, so every connection accepted by the server replays the same script.
ScriptedServer::RawSession play_secured(std::shared_ptr<const ChannelSecurity> security, SecuredScript script) {
    return [security, script](asio::ip::tcp::socket& socket) -> asio::awaitable<void> {
        // The Hello is read and discarded; only its framing matters here.
        co_await read_message(socket);  // Hello
        const Bytes ack = encode_acknowledge({0, TransportLimits{}});
        co_await asio::async_write(socket, asio::buffer(ack), asio::use_awaitable);
        // The server core is built only after the Acknowledge has gone out, ready to take the
        // client's OpenSecureChannel chunk.
        ChannelCore server = acknowledged_core(security);

        const Bytes open_chunk = co_await read_message(socket);
        const ChannelEvent open = take_request(server, open_chunk);
        const auto request = decode_service_message<OpenSecureChannelRequest>(open.body);
        OpenSecureChannelResponse response;
        // The request handle is echoed so that the client can pair this response with its open
        // request.
        response.response_header.request_handle = request.request_header.request_handle;
        // The ids 1 and 1 match the set_security_token call below, so later chunks carry the token
        // the client was given.
        response.security_token = ChannelSecurityToken{1, 1, DateTime::now(), 600000};
        response.server_nonce = Bytes(script.server_nonce_length, 0x5A);
        // Encoded before set_security_token, so the open answer is not sealed with the keys
        // derived from this exchange.
        const Bytes open_answer =
            server.encode_message(MessageType::Open, open.request_id, encode_service_message(response));
        co_await asio::async_write(socket, asio::buffer(open_answer), asio::use_awaitable);
        // Keys come from both nonces, the server's first. The client nonce is dereferenced, so the
        // client must have sent one.
        const TokenKeys keys = security->derive_keys(*response.server_nonce, *request.client_nonce);
        server.set_security_token(1, 1, keys);

        // The first request after opening: the GetEndpoints that client_error sends.
        const Bytes message_chunk = co_await read_message(socket);
        const ChannelEvent message = take_request(server, message_chunk);
        const auto get_endpoints = decode_service_message<GetEndpointsRequest>(message.body);
        GetEndpointsResponse answer;
        answer.response_header.request_handle = get_endpoints.request_header.request_handle;
        const Bytes proper =
            server.encode_message(MessageType::Message, message.request_id, encode_service_message(answer));
        // The proper answer is sealed with the new token; the script may break it or replace it
        // before it is sent.
        const Bytes sent = script.answer(proper, keys);
        co_await asio::async_write(socket, asio::buffer(sent), asio::use_awaitable);
        // read_message throws once the client closes the socket, which ends this session.
        co_await read_message(socket);  // until the client closes the connection
    };
}

// What the client gets: the error of opening the channel or of its first request.
std::string client_error(TestRuntime& runtime, const std::string& url, SecureChannel::Options options) {
    // Returns the text of the first OpcUaError raised while opening or calling, and "no error" if
    // there is none.
    try {
        runtime.run([](asio::any_io_executor executor, std::string url,
                       SecureChannel::Options options) -> asio::awaitable<void> {
            auto channel = co_await SecureChannel::open(executor, parse_opc_tcp_url(url), std::move(options));
            try {
                GetEndpointsRequest request;
                request.endpoint_url = url;
                co_await channel->call(std::move(request));
            } catch (const OpcUaError&) {
                // An error that leaves the channel open becomes BadInternalError, so that its text
                // can never equal a case's expected error.
                if (channel->is_open()) throw OpcUaError(status::BadInternalError, "the channel stayed open");
                throw;
            }
        }(runtime.executor(), url, std::move(options)));
    } catch (const OpcUaError& error) {
        return error.what();
    }
    return "no error";
}

TEST(ScriptedSecuredPeer, BrokenAnswersEndTheChannelWithClearErrors) {
    const TestIdentity client_identity(2048, "urn:quillmarden:client");
    const TestIdentity server_identity(2048, "urn:quillmarden:scripted-server");
    const auto unchanged = [](const Bytes& answer, const TokenKeys&) { return answer; };
    // Builds a script answer that reseals the proper chunk with the client-side keys after
    // applying `change` to its contents.
    const auto resealed = [](std::function<void(Bytes&)> change) {
        return [change](const Bytes& answer, const TokenKeys& keys) {
            return reseal_symmetric_chunk(answer, keys.client, keys.client, true, change);
        };
    };
    struct Case {
        std::string name;
        SecuredScript script;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"proper answer", {32, unchanged}, "no error"},
        {"broken signature",
         {32,
          [](const Bytes& answer, const TokenKeys&) {
              Bytes out = answer;
              // Flips the lowest bit of the chunk's last byte without resealing; the client must
              // report a bad signature.
              out.back() ^= 1;
              return out;
          }},
         "BadSecurityChecksFailed: Chunk signature is invalid"},
        {"bad padding",
         {32, resealed([](Bytes& plain) { plain[plain.size() - 2] ^= 0x80; })},
         "BadSecurityChecksFailed: Chunk padding is invalid"},
        {"sequence number out of order",
         {32, resealed([](Bytes& plain) { plain[0] += 1; })},
         "BadSequenceNumberInvalid: Sequence number 3 does not follow 1"},
        {"short server nonce", {16, unchanged}, "BadNonceInvalid: The server's nonce has 16 bytes instead of 32"},
        {"error message",
         {32,
          [](const Bytes&, const TokenKeys&) {
              // Instead of an answer, an Error message; the client reports its status with the
              // reason in parentheses.
              return encode_error_message({status::BadCertificateUntrusted, "certificate refused"});
          }},
         "BadCertificateUntrusted: Connection closed unexpectedly (certificate refused)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh ends, runtime and server for each case, so no channel or socket state carries over
        // between cases.
        const SecuredEnds ends(kPolicy, MessageSecurityMode::SignAndEncrypt, client_identity, server_identity);
        TestRuntime runtime;
        ScriptedServer server(runtime.executor(), play_secured(ends.server, c.script));
        SecureChannel::Options options = SecureChannel::Options::from(test_client_config());
        // Bounds the wait, so a case the client never resolves fails by timeout instead of hanging
        // the test.
        options.request_timeout = 5s;
        // Client settings from the same SecuredEnds as ends.server, so both sides agree on the
        // keys.
        options.security = ends.client_settings;
        EXPECT_EQ(client_error(runtime, server.url(), options), c.expected);
    }
}

}  // namespace
}  // namespace qm::opcua::test
