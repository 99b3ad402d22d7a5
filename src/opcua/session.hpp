#pragma once

// An OPC UA session. prepare_session() readies it on an endpoint and hands back the session with its event
// loop, not yet running. The event loop (a coroutine the caller starts as a task) connects the secure
// channel, creates and activates the session, keeps it alive with periodic reads, reconnects after a lost
// channel (reactivating the session on the new channel, or creating a new one; a session that relies on the
// server's certificate first has the certificate store check the one the server offers now), and ends when the session is
// disconnected, when the last reference to the Session is released, when its task is aborted, or when it
// gives up. A keep-alive read that goes unanswered, like Publish requests that go unanswered past their
// subscriptions' keep-alive (see timing.hpp), counts as a lost channel once the calls that were waiting on the
// channel when its answer was due have ended, each by its answer or its own time-out (calls sent later do not put the
// verdict off); any answer meanwhile shows a slow server, not a lost one (see SecureChannel::drop_if_silent). No call
// fails before its own time-out for a late keep-alive.
// While the session has subscriptions the loop also keeps Publish requests outstanding and hands
// their data changes to the subscriptions' callbacks; after a reconnect that had to create a new session it
// makes the subscriptions and their items again (see subscription_set.hpp). The loop owns everything the session needs,
// so a session may be released before its loop starts or while it runs. Any number of service calls may run on one
// session at once.

#include "opcua/call_batcher.hpp"
#include "opcua/client_config.hpp"
#include "opcua/error.hpp"
#include "opcua/generated/types.hpp"
#include "opcua/secure_channel.hpp"
#include "opcua/subscription_set.hpp"
#include "opcua/user_identity.hpp"

#include <asio/awaitable.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qm::opcua {

enum class SessionState {
    Connecting,    // the event loop has not connected yet
    Connected,     // usable
    Reconnecting,  // the channel was lost; the event loop is connecting again
    GaveUp,        // the event loop ended without connecting (or without reconnecting)
    Closed,        // disconnected, released or aborted
};

namespace detail {
class SessionCore;
}

class Session {
public:
    explicit Session(std::shared_ptr<detail::SessionCore> core);
    // Asks the event loop to close the session on the server and end.
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Ends when the session is connected (true) or its event loop gave up or ended (false), also when the
    // loop was dropped without ever running.
    asio::awaitable<bool> wait_connected() const;

    // Sends a service request on the session (its authentication token is filled in) and returns the
    // checked response. Throws OpcUaError; BadNotConnected when the session has no usable channel.
    template <Structure Request>
    asio::awaitable<ResponseFor_t<Request>> call(Request request, CallOptions options = {}) const {
        const auto [channel, token] = usable_channel();
        request.request_header.authentication_token = token;
        co_return co_await channel->call(std::move(request), options);
    }

    // The same, returning the reply as it arrived (a response or a ServiceFault, with its response header).
    template <Structure Request>
    asio::awaitable<ServiceReply<ResponseFor_t<Request>>> call_raw(Request request, CallOptions options = {}) const {
        const auto [channel, token] = usable_channel();
        request.request_header.authentication_token = token;
        co_return co_await channel->call_raw(std::move(request), options);
    }

    // Asks the event loop to stop and waits until it has ended: the loop sends CloseSession once and closes the
    // secure channel, both within kGoodbyeBudget (timing.hpp) from now, or by `goodbye_deadline` when the caller
    // spent part of that budget on goodbye requests of its own. Without time left CloseSession is sent without
    // waiting for its answer; then, or when CloseSession goes unanswered, the connection is dropped at once.
    // Failures are swallowed.
    asio::awaitable<void> disconnect() const;
    asio::awaitable<void> disconnect(std::chrono::steady_clock::time_point goodbye_deadline) const;

    SessionState state() const;
    // The error that made the last connect attempt fail, if any.
    std::optional<OpcUaError> last_error() const;
    // The endpoint the session connects to (its URL with the host replaced).
    const EndpointDescription& endpoint() const;
    // The session timeout the server granted (milliseconds); 0 before the session was created.
    double revised_session_timeout_ms() const;
    // The session's subscriptions (see subscription_services.hpp for the calls that change them).
    SubscriptionSet& subscriptions() const;
    // Browse and Read calls combined with the others made at the same time (see call_batcher.hpp).
    const CallBatcher& batcher() const { return batcher_; }

private:
    friend struct CallBatcher::Shared;  // sends combined requests on the usable channel
    std::pair<std::shared_ptr<SecureChannel>, NodeId> usable_channel() const;
    // Once the session is connected again on a channel other than `lost`: that channel and the authentication
    // token; nothing when the session gives up or ends first. The wait keeps what it needs, not the Session.
    asio::awaitable<std::optional<std::pair<std::shared_ptr<SecureChannel>, NodeId>>> usable_channel_after(
        std::shared_ptr<SecureChannel> lost) const;
    std::shared_ptr<detail::SessionCore> core_;
    CallBatcher batcher_{*this};
};

struct PreparedSession {
    std::shared_ptr<Session> session;
    asio::awaitable<void> event_loop;  // start it once, as a task of its own
};

// The endpoints a server listed in answer to GetEndpoints at `url` (the request's URL text).
struct ListedEndpoints {
    std::string url;
    std::vector<EndpointDescription> endpoints;
};

// Asks the chosen endpoint's URL for the endpoints again, takes the one matching the chosen endpoint (host
// replaced by the chosen URL's host), checks the security policy and the user token policy for the
// identity, checks the server certificate with the certificate store where one is needed (see
// session_credentials.hpp), and readies a session on it. When `listed` was asked at the chosen endpoint's URL
// (the same text), it is that answer and nothing is asked again. The certificate store is opened (and the own
// certificate created as the configuration allows) only for a secured channel or a password to encrypt.
// Throws OpcUaError (see endpoint_choice.hpp for the texts).
asio::awaitable<PreparedSession> prepare_session(ClientConfig config, EndpointDescription chosen,
                                                 UserIdentity identity,
                                                 std::optional<ListedEndpoints> listed = std::nullopt);

}  // namespace qm::opcua
