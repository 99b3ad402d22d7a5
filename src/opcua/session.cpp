/*
 * Session is a handle that forwards every query to a shared SessionCore. Its waits go through
 * static SessionCore functions that take the shared pointer, so the core outlives the Session
 * while they run. prepare_session gets the endpoint list, matches and checks the endpoint and user
 * token, builds the credentials, and creates the core. It then pairs a Session with the core's
 * event loop, which is not yet started. Destroying the Session only asks the core to stop.
 */
#include "opcua/session.hpp"

#include "opcua/blocking_work.hpp"
#include "opcua/discovery.hpp"
#include "opcua/endpoint_choice.hpp"
#include "opcua/session_core.hpp"
#include "opcua/session_credentials.hpp"
#include "opcua/timing.hpp"

#include <asio/this_coro.hpp>

namespace qm::opcua {

Session::Session(std::shared_ptr<detail::SessionCore> core) : core_(std::move(core)) {}
// request_stop posts the stop to the core's strand with a goodbye deadline of now plus
// kGoodbyeBudget; it does not wait for the loop to end.
Session::~Session() { core_->request_stop(); }

asio::awaitable<bool> Session::wait_connected() const { return detail::SessionCore::wait_connected(core_); }
asio::awaitable<void> Session::disconnect() const {
    // The deadline is fixed when disconnect is called, not when the loop gets to its goodbye.
    return detail::SessionCore::disconnect(core_, std::chrono::steady_clock::now() + kGoodbyeBudget);
}
asio::awaitable<void> Session::disconnect(std::chrono::steady_clock::time_point goodbye_deadline) const {
    return detail::SessionCore::disconnect(core_, goodbye_deadline);
}
SessionState Session::state() const { return core_->state(); }
std::optional<OpcUaError> Session::last_error() const { return core_->last_error(); }
const EndpointDescription& Session::endpoint() const { return core_->endpoint(); }
SubscriptionSet& Session::subscriptions() const { return core_->subscriptions(); }
double Session::revised_session_timeout_ms() const { return core_->revised_timeout_ms(); }
std::pair<std::shared_ptr<SecureChannel>, NodeId> Session::usable_channel() const { return core_->usable_channel(); }
asio::awaitable<std::optional<std::pair<std::shared_ptr<SecureChannel>, NodeId>>> Session::usable_channel_after(
    std::shared_ptr<SecureChannel> lost) const {
    return detail::SessionCore::usable_channel_after(core_, std::move(lost));
}

asio::awaitable<PreparedSession> prepare_session(ClientConfig config, EndpointDescription chosen,
                                                 UserIdentity identity, std::optional<ListedEndpoints> listed) {
    const std::string chosen_url = string_text(chosen.endpoint_url);
    // The result is not kept; the chosen URL is only parsed here, before any endpoints are asked
    // for.
    parse_opc_tcp_url(chosen_url);
    // Asking the same URL again would bring the same list.
    std::vector<EndpointDescription> endpoints;
    // The comparison is on exact URL text: a `listed` answer for a URL that differs in any
    // character is not reused, and the endpoints are asked for again.
    if (listed && listed->url == chosen_url) {
        endpoints = std::move(listed->endpoints);
    } else {
        endpoints = co_await get_endpoints(config, chosen_url);
    }

    check_endpoint_security(chosen);
    // The session uses the matching endpoint from this list, not `chosen` as it was passed in.
    EndpointDescription endpoint = match_session_endpoint(endpoints, chosen);
    const UserTokenChoice token = choose_user_token(endpoint, identity);
    // Only a secured channel or an encrypted password needs the store; its files are read on the blocking pool.
    const bool uses_store = needs_certificate_store(endpoint, token);
    SessionCredentials credentials;
    if (uses_store) {
        // The lambda captures config, endpoint and token by reference. They live in this
        // coroutine's frame, which stays suspended until the blocking work returns.
        credentials = co_await run_blocking_on(config.blocking_executor, [&] {
            open_certificate_store(config);
            return prepare_session_credentials(config, endpoint, token);
        });
    } else {
        credentials = prepare_session_credentials(config, endpoint, token);
    }
    // The URL is parsed again from the matched endpoint, whose host may differ from the one in
    // `chosen`.
    Url url = parse_opc_tcp_url(string_text(endpoint.endpoint_url));

    // The core builds its strand on the executor this coroutine runs on.
    const asio::any_io_executor executor = co_await asio::this_coro::executor;
    auto core = std::make_shared<detail::SessionCore>(executor, std::move(config), std::move(endpoint), std::move(url),
                                                      std::move(identity), token, std::move(credentials),
                                                      std::move(endpoints));
    core->watch_subscriptions();
    // The event loop gets its own LoopOwner holding the core, so the loop keeps the core alive
    // after the Session is released.
    PreparedSession prepared{std::make_shared<Session>(core),
                             detail::SessionCore::event_loop(detail::SessionCore::LoopOwner(core))};
    co_return prepared;
}

}  // namespace qm::opcua
