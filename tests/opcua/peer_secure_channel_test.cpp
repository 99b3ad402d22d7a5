// Secured channels against the node-opcua peer (label: integration): each of its six signed endpoints
// answers GetEndpoints and FindServers without a session, a channel renews its token under load, and a
// server that refuses the client's certificate says why.

#include "client_test_support.hpp"
#include "crypto_test_support.hpp"

#include "opcua/discovery.hpp"
#include "opcua/generated/status_codes.hpp"
#include "opcua/secure_channel.hpp"
#include "opcua/url.hpp"

#include <gtest/gtest.h>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <atomic>

namespace qm::opcua::test {
namespace {

using namespace std::chrono_literals;

class PeerSecureChannelTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        peer_ = std::make_unique<PeerProcess>();
        identity_ = std::make_unique<TestIdentity>(2048, "urn:quillmarden:client");
    }
    static void TearDownTestSuite() {
        peer_.reset();
        identity_.reset();
    }

    // The peer's signed endpoints, as its None endpoint lists them.
    std::vector<EndpointDescription> secured_endpoints(const PeerProcess& peer) {
        std::vector<EndpointDescription> secured;
        for (auto& endpoint : runtime_.run(get_endpoints(test_client_config(), peer.endpoint_url()))) {
            if (endpoint.security_mode != MessageSecurityMode::None) secured.push_back(std::move(endpoint));
        }
        return secured;
    }

    static SecureChannel::Options options_for(const EndpointDescription& endpoint) {
        SecureChannel::Options options = SecureChannel::Options::from(test_client_config());
        options.security = {*endpoint.security_policy_uri, endpoint.security_mode, identity_->certificate_der,
                            identity_->private_key, endpoint.server_certificate.value_or(crypto::Bytes{})};
        return options;
    }

    static std::unique_ptr<PeerProcess> peer_;
    static std::unique_ptr<TestIdentity> identity_;
    TestRuntime runtime_;
};
std::unique_ptr<PeerProcess> PeerSecureChannelTest::peer_;
std::unique_ptr<TestIdentity> PeerSecureChannelTest::identity_;

TEST_F(PeerSecureChannelTest, EverySignedEndpointAnswersDiscoveryRequests) {
    const auto endpoints = secured_endpoints(*peer_);
    ASSERT_EQ(endpoints.size(), 6u);
    for (const EndpointDescription& endpoint : endpoints) {
        SCOPED_TRACE(*endpoint.security_policy_uri + " mode " + std::to_string(int(endpoint.security_mode)));
        const auto [listed, servers] =
            runtime_.run([](asio::any_io_executor executor, std::string url,
                            SecureChannel::Options options) -> asio::awaitable<std::pair<std::size_t, std::size_t>> {
                auto channel = co_await SecureChannel::open(executor, parse_opc_tcp_url(url), std::move(options));
                GetEndpointsRequest get_endpoints;
                get_endpoints.endpoint_url = url;
                const GetEndpointsResponse endpoints = co_await channel->call(std::move(get_endpoints));
                FindServersRequest find_servers;
                find_servers.endpoint_url = url;
                const FindServersResponse servers = co_await channel->call(std::move(find_servers));
                co_await channel->close();
                co_return std::pair{endpoints.endpoints.size(), servers.servers.size()};
            }(runtime_.executor(), peer_->endpoint_url(), options_for(endpoint)));
        EXPECT_EQ(listed, 7u);
        EXPECT_EQ(servers, 1u);
    }
}

// Requests keep flowing while the token is renewed every 750 ms: none fails, and every renewal's answer is
// read with the keys of the token it came under.
TEST_F(PeerSecureChannelTest, TokenRenewsUnderLoadWithRequestsInFlight) {
    EndpointDescription chosen;
    for (auto& endpoint : secured_endpoints(*peer_)) {
        if (endpoint.security_mode == MessageSecurityMode::SignAndEncrypt &&
            *endpoint.security_policy_uri == "http://opcfoundation.org/UA/SecurityPolicy#Aes256_Sha256_RsaPss") {
            chosen = endpoint;
        }
    }
    ASSERT_TRUE(chosen.security_policy_uri.has_value());
    SecureChannel::Options options = options_for(chosen);
    options.requested_lifetime_ms = 1000;
    const auto [completed, renewals, tokens] = runtime_.run(
        [](asio::any_io_executor executor, std::string url,
           SecureChannel::Options options) -> asio::awaitable<std::tuple<int, std::uint32_t, std::uint32_t>> {
            auto channel = co_await SecureChannel::open(executor, parse_opc_tcp_url(url), std::move(options));
            const std::uint32_t first_token = channel->token_id();
            std::atomic<int> completed = 0;
            // Four callers, each keeping one request in flight, until three renewals are done.
            const auto caller = [](std::shared_ptr<SecureChannel> channel, std::string url,
                                   std::atomic<int>& completed) -> asio::awaitable<void> {
                while (channel->renewals() < 3) {
                    GetEndpointsRequest request;
                    request.endpoint_url = url;
                    const GetEndpointsResponse response = co_await channel->call(std::move(request));
                    if (response.endpoints.size() == 7) completed.fetch_add(1);
                }
            };
            using namespace asio::experimental::awaitable_operators;
            co_await (caller(channel, url, completed) && caller(channel, url, completed) &&
                      caller(channel, url, completed) && caller(channel, url, completed));
            const std::uint32_t renewals = channel->renewals();
            const std::uint32_t tokens = channel->token_id() - first_token;
            co_await channel->close();
            co_return std::tuple{completed.load(), renewals, tokens};
        }(runtime_.executor(), peer_->endpoint_url(), options));
    EXPECT_GE(renewals, 3u);
    EXPECT_GE(tokens, 3u);
    EXPECT_GT(completed, 20);
}

// A peer that refuses unknown clients: the channel fails with the status the server sent, not a bare
// closed connection or a time-out.
TEST_F(PeerSecureChannelTest, ARefusedCertificateFailsWithTheServersStatus) {
    const PeerProcess refusing({"--refuse-unknown-clients"});
    const auto endpoints = secured_endpoints(refusing);
    ASSERT_FALSE(endpoints.empty());
    try {
        runtime_.run(SecureChannel::open(runtime_.executor(), parse_opc_tcp_url(refusing.endpoint_url()),
                                         options_for(endpoints.front())));
        ADD_FAILURE() << "the channel opened";
    } catch (const OpcUaError& error) {
        // The peer answers the OpenSecureChannel with a (signed and encrypted) ServiceFault.
        EXPECT_EQ(std::string(error.what()), "BadSecurityChecksFailed: Request returned ServiceFault");
    }
}

}  // namespace
}  // namespace qm::opcua::test
