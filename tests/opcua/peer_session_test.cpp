// Discovery, sessions and services against the node-opcua test peer (label: integration).

#include "client_test_support.hpp"

#include "opcua/discovery.hpp"
#include "opcua/endpoint_choice.hpp"
#include "opcua/generated/status_codes.hpp"
#include "opcua/secure_channel.hpp"
#include "opcua/services.hpp"
#include "opcua/url.hpp"
#include "state/task_handle.hpp"
#include "support/eventually.hpp"

#include <gtest/gtest.h>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace qm::opcua::test {
namespace {

using namespace std::chrono_literals;
using qm::testing::eventually;

// Builds the peer's scalar test nodes: namespace 2 with string ids such as "Scalars.Int32".
NodeId scalar(const std::string& name) { return NodeId(2, "Scalars." + name); }

// One peer process serves the whole suite, so any value a test writes stays visible to the tests
// that run after it.
class PeerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { peer_ = std::make_unique<PeerProcess>(); }
    static void TearDownTestSuite() { peer_.reset(); }

    // A connected session on the None endpoint, with its running event loop.
    struct Connected {
        std::shared_ptr<Session> session;
        state::TaskHandle loop;
    };

    // Requests the None policy with no mode. choice.index is dereferenced without a check, so an
    // endpoint matching that policy must exist, and at() throws if the index is out of range. The
    // loop is spawned right away because the session connects through it.
    Connected connect(UserIdentity identity = UserIdentity::anonymous(), ClientConfig config = test_client_config()) {
        auto prepared = runtime_.run([&]() -> asio::awaitable<PreparedSession> {
            auto endpoints = co_await get_endpoints(config, peer_->endpoint_url());
            const auto choice =
                choose_endpoint(endpoints, {peer_->endpoint_url(), std::string(kSecurityPolicyNoneUri), {}});
            co_return co_await prepare_session(config, endpoints.at(*choice.index), identity);
        }());
        state::TaskHandle loop = state::TaskHandle::spawn(runtime_.executor(), std::move(prepared.event_loop));
        return {prepared.session, loop};
    }

    // Runs the session's wait to completion. It gives false once the session has given up, as with
    // the wrong password below.
    bool wait_connected(const Session& session) { return runtime_.run(session.wait_connected()); }

    static std::unique_ptr<PeerProcess> peer_;
    TestRuntime runtime_;
};
std::unique_ptr<PeerProcess> PeerTest::peer_;

TEST_F(PeerTest, FindServersAndGetEndpoints) {
    const auto config = test_client_config();
    const auto servers = runtime_.run(find_servers(config, peer_->endpoint_url()));
    ASSERT_EQ(servers.size(), 1u);
    EXPECT_EQ(servers[0].application_uri, String("urn:quillmarden:test-peer"));
    EXPECT_EQ(servers[0].application_type, ApplicationType::Server);

    const auto endpoints = runtime_.run(get_endpoints(config, peer_->endpoint_url()));
    // The peer lists seven endpoints: None first, then three Sign and three SignAndEncrypt ones,
    // one for each signed policy.
    ASSERT_EQ(endpoints.size(), 7u);
    EXPECT_EQ(endpoints[0].security_policy_uri, String(std::string(kSecurityPolicyNoneUri)));
    EXPECT_EQ(endpoints[0].security_mode, MessageSecurityMode::None);
    int sign = 0, encrypt = 0;
    for (const auto& e : endpoints) {
        sign += e.security_mode == MessageSecurityMode::Sign;
        encrypt += e.security_mode == MessageSecurityMode::SignAndEncrypt;
    }
    EXPECT_EQ(sign, 3);
    EXPECT_EQ(encrypt, 3);
}

TEST_F(PeerTest, InvalidUrlFailsWithoutConnecting) {
    // Covers a wrong scheme, an empty string, plain text and a truncated scheme. The error text
    // repeats each URL exactly, so the empty one ends in ": ".
    for (const std::string url : {"http://127.0.0.1:4840", "", "no url at all", "opc.tcp:/x"}) {
        try {
            runtime_.run(get_endpoints(test_client_config(), url));
            ADD_FAILURE() << url;
        } catch (const OpcUaError& error) {
            EXPECT_EQ(std::string(error.what()), "BadInvalidArgument: Invalid OPC-UA URL: " + url);
        }
    }
}

TEST_F(PeerTest, AnonymousSessionReadsEveryBuiltinScalar) {
    auto [session, loop] = connect();
    ASSERT_TRUE(wait_connected(*session));
    EXPECT_EQ(session->state(), SessionState::Connected);

    // The order matters: the checks below pick values by index. For example, 7 is Int64, 17 is
    // ExpandedNodeId and 23 to 26 are the null and empty strings and byte strings.
    const std::vector<std::string> names{
        "Boolean",     "SByte",          "Byte",           "Int16",      "UInt16",         "Int32",
        "UInt32",      "Int64",          "UInt64",         "Float",      "Double",         "String",
        "DateTime",    "Guid",           "ByteString",     "XmlElement", "NodeId",         "ExpandedNodeId",
        "StatusCode",  "QualifiedName",  "LocalizedText",  "DataValue",  "DiagnosticInfo", "NullString",
        "EmptyString", "NullByteString", "EmptyByteString"};
    ReadRequest request;
    request.timestamps_to_return = TimestampsToReturn::Both;
    for (const auto& name : names) request.nodes_to_read.push_back(ReadValueId{scalar(name), 13, {}, {}});
    const ReadResponse response = runtime_.run(read(*session, request));
    ASSERT_EQ(response.results.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        // A missing status counts as good; only a status that is present and bad fails.
        EXPECT_FALSE(response.results[i].status && response.results[i].status->is_bad()) << names[i];
        ASSERT_TRUE(response.results[i].value) << names[i];
    }
    const auto value = [&](std::size_t i) -> const Variant& { return *response.results[i].value; };
    EXPECT_EQ(value(0), Variant(true));
    // -9007199254740993 is one beyond -2^53. A double cannot hold it exactly, so it only compares
    // equal if all 64 bits of the integer arrive unchanged.
    EXPECT_EQ(value(7), Variant(Int64{-9007199254740993}));
    EXPECT_EQ(value(8), Variant(UInt64{18446744073709551615u}));
    EXPECT_EQ(value(11), Variant(String{"Grüße, 世界"}));
    EXPECT_EQ(value(17).get_if<ExpandedNodeId>()->namespace_uri, String("urn:quillmarden:other"));
    EXPECT_EQ(value(17).get_if<ExpandedNodeId>()->server_index, 1u);
    EXPECT_EQ(value(20), Variant(LocalizedText{String("de-DE"), String("Hallo Welt")}));
    // Null and empty are told apart: a default String is null, String{""} is empty, and the same
    // holds for the ByteStrings below.
    EXPECT_EQ(value(23), Variant(String{}));
    EXPECT_EQ(value(24), Variant(String{""}));
    EXPECT_EQ(value(25), Variant(ByteString{}));
    EXPECT_EQ(value(26), Variant(ByteString{std::vector<std::uint8_t>{}}));
    runtime_.run(session->disconnect());
}

TEST_F(PeerTest, BrowsesFiveThousandChildrenThroughContinuationPoints) {
    auto [session, loop] = connect();
    ASSERT_TRUE(wait_connected(*session));
    // browse_all follows the continuation points itself and returns all 5000 references in order.
    const auto references = runtime_.run(browse_all(*session, NodeId(2, "Big")));
    ASSERT_EQ(references.size(), 5000u);
    EXPECT_EQ(references.front().node_id.node_id, NodeId(2, "Big.0000"));
    EXPECT_EQ(references[4999].node_id.node_id, NodeId(2, "Big.4999"));
    EXPECT_EQ(references[42].browse_name.name, String("0042"));

    // The same by hand: one Browse and nineteen BrowseNext, 256 references each but the last.
    BrowseRequest request;
    request.requested_max_references_per_node = 256;
    request.nodes_to_browse.push_back(
        BrowseDescription{NodeId(2, "Big"), BrowseDirection::Forward, NodeId(0, 33), true, 255, 127});
    BrowseResponse first = runtime_.run(browse(*session, request));
    ASSERT_EQ(first.results.size(), 1u);
    // Worked numbers: the first Browse gives 256 references, then 18 full BrowseNext calls give
    // 4608 more, and the last one gives 136. 256 + 4608 + 136 = 5000.
    EXPECT_EQ(first.results[0].references.size(), 256u);
    ByteString continuation = first.results[0].continuation_point;
    int next_requests = 0;
    std::size_t last_size = 0;
    // The loop ends when the server sends back an empty continuation point.
    while (continuation) {
        BrowseNextRequest next;
        next.continuation_points.push_back(continuation);
        BrowseNextResponse response = runtime_.run(browse_next(*session, next));
        ++next_requests;
        last_size = response.results.at(0).references.size();
        continuation = response.results.at(0).continuation_point;
    }
    EXPECT_EQ(next_requests, 19);
    EXPECT_EQ(last_size, 136u);
    runtime_.run(session->disconnect());
}

TEST_F(PeerTest, WritesAndReadsBack) {
    auto [session, loop] = connect();
    ASSERT_TRUE(wait_connected(*session));
    const auto write_int32 = [&](const NodeId& node, Int32 v) {
        WriteRequest request;
        DataValue value;
        value.value = Variant(v);
        request.nodes_to_write.push_back(WriteValue{node, 13, {}, value});
        return runtime_.run(write(*session, request));
    };
    const auto read_int32 = [&](const NodeId& node) {
        ReadRequest request;
        request.nodes_to_read.push_back(ReadValueId{node, 13, {}, {}});
        // value() throws if the result has no value, which shows up as a test error.
        return runtime_.run(read(*session, request)).results.at(0).value.value();
    };
    const Variant original = read_int32(scalar("Int32"));
    const WriteResponse written = write_int32(scalar("Int32"), 123456);
    ASSERT_EQ(written.results.size(), 1u);
    EXPECT_TRUE(written.results[0].is_good());
    EXPECT_EQ(read_int32(scalar("Int32")), Variant(Int32{123456}));
    // Puts the original back because the peer is shared: later tests in the suite read this same
    // node.
    write_int32(scalar("Int32"), *original.get_if<Int32>());

    // The refusal comes back as a code for this one result, not as a failed request.
    const WriteResponse refused = write_int32(NodeId(2, "ReadOnly.Int32"), 1);
    EXPECT_EQ(refused.results.at(0).code(), status::BadNotWritable.code());
    runtime_.run(session->disconnect());
}

TEST_F(PeerTest, ChannelRenewsItsTokenBeforeTheLifetimeEnds) {
    auto options = SecureChannel::Options::from(test_client_config());
    // A short lifetime makes the three renewals fit within a few seconds of test time.
    options.requested_lifetime_ms = 2000;
    const auto channel =
        runtime_.run(SecureChannel::open(runtime_.executor(), parse_opc_tcp_url(peer_->endpoint_url()), options));
    const std::uint32_t first_token = channel->token_id();
    // Three renewals in a row (each at three quarters of a 2 s lifetime), and requests keep working on every
    // renewed token: a token renewed too late would have expired on the server.
    for (std::uint32_t round = 1; round <= 3; ++round) {
        // Waits until the round-th renewal has happened, then sends a request on the new token.
        ASSERT_TRUE(eventually([&] { return channel->renewals() >= round; }, [&] { return channel->renewals(); }));
        GetEndpointsRequest request;
        request.endpoint_url = peer_->endpoint_url();
        EXPECT_FALSE(runtime_.run(channel->call(request)).endpoints.empty()) << "round " << round;
    }
    // The token id must change; a renewal that kept the old id would fail this check.
    EXPECT_NE(channel->token_id(), first_token);
    runtime_.run(channel->close());
}

TEST_F(PeerTest, ManyRequestsInFlightOnOneSession) {
    auto [session, loop] = connect();
    ASSERT_TRUE(wait_connected(*session));
    std::vector<std::future<ReadResponse>> replies;
    // Sends 64 reads at once on one session before waiting for any of them. The ids are built as
    // "000"+i below 10 and "00"+i otherwise, so 7 gives Big.0007 and 42 gives Big.0042. This only
    // holds for i below 100.
    for (int i = 0; i < 64; ++i) {
        ReadRequest request;
        request.nodes_to_read.push_back(
            ReadValueId{NodeId(2, "Big." + std::string(i < 10 ? "000" : "00") + std::to_string(i)), 13, {}, {}});
        replies.push_back(asio::co_spawn(runtime_.executor(), read(*session, request), asio::use_future));
    }
    // Each Big.NNNN child holds its own index as an Int32, so each reply can be matched to the
    // request that asked for it.
    for (int i = 0; i < 64; ++i) EXPECT_EQ(*replies[i].get().results.at(0).value, Variant(Int32{i}));
    runtime_.run(session->disconnect());
}

TEST_F(PeerTest, UserNameSessionAndWrongPassword) {
    {
        auto [session, loop] = connect(UserIdentity::user_name("operator", "operator-pass"));
        ASSERT_TRUE(wait_connected(*session));
        runtime_.run(session->disconnect());
    }
    auto [session, loop] = connect(UserIdentity::user_name("operator", "not-the-password"));
    EXPECT_FALSE(wait_connected(*session));
    // A refused password makes the session give up rather than retry.
    EXPECT_EQ(session->state(), SessionState::GaveUp);
    ASSERT_TRUE(session->last_error());
    EXPECT_EQ(session->last_error()->status().code(), status::BadUserAccessDenied.code());
    EXPECT_EQ(std::string(session->last_error()->what()).find("not-the-password"), std::string::npos);
    EXPECT_TRUE(eventually([&] { return loop.is_finished(); }));
}

TEST_F(PeerTest, DisconnectReleaseAndAbortEndTheEventLoop) {
    {
        auto [session, loop] = connect();
        ASSERT_TRUE(wait_connected(*session));
        runtime_.run(session->disconnect());
        EXPECT_TRUE(eventually([&] { return loop.is_finished(); }));
        try {
            // After a disconnect, a request fails at once with BadNotConnected; it does not wait
            // or reconnect.
            runtime_.run(read(*session, ReadRequest{}));
            ADD_FAILURE();
        } catch (const OpcUaError& error) {
            EXPECT_EQ(std::string(error.what()), "BadNotConnected: Unable to send request, transport is not connected");
        }
    }
    {
        auto [session, loop] = connect();
        ASSERT_TRUE(wait_connected(*session));
        // The test expects the loop to end once the session object is gone, so the loop must not
        // keep the session alive by itself.
        session.reset();  // the last reference
        EXPECT_TRUE(eventually([&] { return loop.is_finished(); }));
    }
    {
        auto [session, loop] = connect();
        ASSERT_TRUE(wait_connected(*session));
        // Aborting the loop from outside leaves the session Closed, not GaveUp.
        loop.abort();
        EXPECT_TRUE(eventually([&] { return loop.is_finished(); }));
        EXPECT_EQ(session->state(), SessionState::Closed);
    }
}

TEST_F(PeerTest, UnsupportedSecurityPolicyIsRefusedNotDowngraded) {
    const auto config = test_client_config();
    try {
        runtime_.run([&]() -> asio::awaitable<void> {
            auto endpoints = co_await get_endpoints(config, peer_->endpoint_url());
            // Basic256Sha256 SignAndEncrypt is chosen and checked first. Then only the policy URI
            // is changed, so the failure comes from the policy alone.
            const auto choice = choose_endpoint(
                endpoints, {peer_->endpoint_url(), "http://opcfoundation.org/UA/SecurityPolicy#Basic256Sha256",
                            MessageSecurityMode::SignAndEncrypt});
            EndpointDescription chosen = endpoints.at(*choice.index);
            EXPECT_EQ(chosen.security_mode, MessageSecurityMode::SignAndEncrypt);
            // A policy this client opens no channel with, as an older server would offer it.
            chosen.security_policy_uri = "http://opcfoundation.org/UA/SecurityPolicy#Basic256";
            co_await prepare_session(config, chosen, UserIdentity::anonymous());
        }());
        ADD_FAILURE();
    } catch (const OpcUaError& error) {
        // The request is refused with BadSecurityPolicyRejected instead of falling back to a
        // weaker or None channel.
        EXPECT_EQ(std::string(error.what()),
                  "BadSecurityPolicyRejected: Security policy 'http://opcfoundation.org/UA/SecurityPolicy#Basic256' "
                  "is not supported by this client");
    }
}

// Uses the first endpoint, which the discovery test shows is the None one. It does not spawn the
// event loop, so each caller must do that.
PreparedSession prepare_on(TestRuntime& runtime, const PeerProcess& peer, const ClientConfig& config) {
    return runtime.run([&]() -> asio::awaitable<PreparedSession> {
        auto endpoints = co_await get_endpoints(config, peer.endpoint_url());
        co_return co_await prepare_session(config, endpoints.at(0), UserIdentity::anonymous());
    }());
}

TEST(PeerLifecycle, ServerStoppedInMidSessionGivesUpAfterTheRetries) {
    PeerProcess peer;
    TestRuntime runtime;
    auto config = test_client_config();
    // Two retries after the first refused attempt make three attempts in all, with the wait
    // growing from 200 ms.
    config.connect_retries = 2;
    config.retry_wait_first = 200ms;
    config.retry_wait_max = 1000ms;
    auto prepared = prepare_on(runtime, peer, config);
    state::TaskHandle loop = state::TaskHandle::spawn(runtime.executor(), std::move(prepared.event_loop));
    ASSERT_TRUE(runtime.run(prepared.session->wait_connected()));

    // Taken before the kill: the session may see the channel close (and start its waits) while kill() reaps.
    const auto killed = std::chrono::steady_clock::now();
    peer.kill();
    try {
        runtime.run(read(*prepared.session, current_time_request()));
        ADD_FAILURE();
    } catch (const OpcUaError& error) {
        // Which of the two codes comes back depends on whether the read reached the session before
        // or after it saw the channel close.
        const auto code = error.status().code();
        EXPECT_TRUE(code == status::BadConnectionClosed.code() || code == status::BadNotConnected.code())
            << error.what();
    }
    EXPECT_TRUE(eventually([&] { return loop.is_finished(); }));
    EXPECT_EQ(prepared.session->state(), SessionState::GaveUp);
    // Three refused attempts with the waits of 200 and 400 ms between them.
    EXPECT_GE(std::chrono::steady_clock::now() - killed, 600ms);
}

TEST(PeerLifecycle, ServerRestartedInMidSessionGetsTheSessionBack) {
    auto peer = std::make_unique<PeerProcess>();
    // The port is kept so the restarted peer listens at the same URL the session is trying.
    const int port = peer->port();
    TestRuntime runtime;
    auto config = test_client_config();
    // With -1 the test expects the session to keep retrying without ever giving up.
    config.connect_retries = -1;
    config.retry_wait_first = 100ms;
    config.retry_wait_max = 500ms;
    auto prepared = prepare_on(runtime, *peer, config);
    state::TaskHandle loop = state::TaskHandle::spawn(runtime.executor(), std::move(prepared.event_loop));
    ASSERT_TRUE(runtime.run(prepared.session->wait_connected()));

    peer->kill();
    // Waiting for Reconnecting before the restart makes sure the session really noticed the server
    // had stopped.
    ASSERT_TRUE(eventually([&] { return prepared.session->state() == SessionState::Reconnecting; }));
    peer = std::make_unique<PeerProcess>(std::vector<std::string>{"--port", std::to_string(port)});
    const auto restarted = std::chrono::steady_clock::now();

    // The new server knows nothing of the old session: the client reconnects with a new one. Reconnecting
    // waits at most 500 ms between attempts, so it comes back soon after the server does.
    ASSERT_TRUE(eventually([&] { return prepared.session->state() == SessionState::Connected; }));
    // With waits capped at 500 ms, reconnecting should take well under 3 s after the restart.
    EXPECT_LT(std::chrono::steady_clock::now() - restarted, 3s);
    EXPECT_FALSE(runtime.run(read(*prepared.session, current_time_request())).results.empty());
    // The loop must still be running: reconnecting happens inside it and does not end it.
    EXPECT_FALSE(loop.is_finished());
    runtime.run(prepared.session->disconnect());
    // The session is Closed as soon as disconnect() returns.
    EXPECT_EQ(prepared.session->state(), SessionState::Closed);
}

}  // namespace
}  // namespace qm::opcua::test
