/*
 * Runs FindServers and GetEndpoints, each on a channel of its own opened by connect_channel and
 * ended by discovery_exchange. The exchange closes the channel normally after a reply or an OPC UA
 * error. It aborts it when the peer has already closed or any other exception occurs, and in the
 * peer-closed case it rethrows with the caller's text.
 */
#include "opcua/discovery.hpp"

#include "opcua/generated/status_codes.hpp"
#include "opcua/retry.hpp"

#include <asio/this_coro.hpp>

namespace qm::opcua {
namespace {

// Runs one request on a throw-away channel and closes it afterwards. A transport that closes before the
// response fails with its status and `closed_text` (and the server's reason, when it sent one), without
// CloseSecureChannel.
template <class Request>
asio::awaitable<ResponseFor_t<Request>> discovery_exchange(const ClientConfig& config, const Url& url, Request request,
                                                           std::string_view closed_text) {
    std::shared_ptr<SecureChannel> channel = co_await connect_channel(url, config);
    std::optional<ResponseFor_t<Request>> response;
    std::optional<OpcUaError> failure;
    try {
        response = co_await channel->call(std::move(request));
    } catch (const OpcUaError& error) {
        // The peer has gone, so no CloseSecureChannel can be sent; the channel is aborted and the
        // error rebuilt with the caller's text and the server's reason.
        if (channel->end() == SecureChannel::End::ClosedByPeer) {
            channel->abort();
            // Keep what follows the closed-connection text: the server's reason.
            const std::string_view description = error.description();
            const std::string_view reason =
                description.starts_with(kConnectionClosedText) ? description.substr(kConnectionClosedText.size()) : "";
            throw OpcUaError(error.status(), std::string(closed_text) + std::string(reason), error.server_reason());
        }
        // Other OPC UA errors are held so the channel can still be closed before they are
        // rethrown.
        failure = error;
    } catch (...) {
        // Any other exception aborts without a close exchange.
        channel->abort();
        throw;
    }
    co_await channel->close();
    if (failure) throw *failure;
    co_return std::move(*response);
}

}  // namespace

asio::awaitable<std::shared_ptr<SecureChannel>> connect_channel(Url url, const ClientConfig& config) {
    const auto executor = co_await asio::this_coro::executor;
    const SecureChannel::Options options = SecureChannel::Options::from(config);
    // Each attempt opens a fresh channel from the same executor, URL and options; the two trailing
    // lambdas answer false to every error and do nothing with it.
    co_return co_await retry_connect(
        RetryPolicy::from(config), [&] { return SecureChannel::open(executor, url, options); },
        [](const OpcUaError&) { return false; }, [](const OpcUaError&) {});
}

asio::awaitable<std::vector<ApplicationDescription>> find_servers(const ClientConfig& config, std::string url) {
    const Url parsed = parse_opc_tcp_url(url);
    FindServersRequest request;
    request.endpoint_url = url;
    FindServersResponse response =
        co_await discovery_exchange(config, parsed, std::move(request), kConnectionClosedText);
    co_return std::vector<ApplicationDescription>(std::move(response.servers));
}

asio::awaitable<std::vector<EndpointDescription>> get_endpoints(const ClientConfig& config, std::string url) {
    const Url parsed = parse_opc_tcp_url(url);
    GetEndpointsRequest request;
    request.endpoint_url = url;
    GetEndpointsResponse response =
        co_await discovery_exchange(config, parsed, std::move(request), "Transport closed unexpectedly");
    co_return std::vector<EndpointDescription>(std::move(response.endpoints));
}

}  // namespace qm::opcua
