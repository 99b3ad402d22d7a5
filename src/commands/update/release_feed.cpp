#include "commands/update/release_feed.hpp"

#include <functional>

#include "commands/update/blocking_call.hpp"
#include "commands/update/http_client.hpp"
#include "commands/update/http_status.hpp"

namespace qm::commands {

namespace {

// Keeps the whole body, unless the answer is 404, whose body is not read.
class FeedReceiver final : public HttpReceiver {
public:
    bool head(int status, std::optional<std::uint64_t>) override { return status != 404; }
    bool body(std::string_view piece) override {
        body_.append(piece);
        return true;
    }
    const std::string& text() const { return body_; }

private:
    std::string body_;
};

FeedFailure unexpected_response(int status, const std::string& detail) {
    return FeedFailure{"unexpected response (" + http_status_text(status) + "): " + detail};
}

FeedOutcome fetch_blocking(const UpdateServer& server) {
    FeedReceiver receiver;
    const HttpOutcome outcome =
        http_get({server.feed_url, server.root_certificates, server.feed_timeout, {}}, receiver);
    switch (outcome.stage) {
        case HttpOutcome::Stage::client_setup_failed:
            return FeedFailure{"failed to build http client: " + outcome.error};
        case HttpOutcome::Stage::no_answer: return FeedFailure{"could not reach the update server: " + outcome.error};
        case HttpOutcome::Stage::stopped: return NoRelease{};
        case HttpOutcome::Stage::body_failed: return unexpected_response(outcome.status, outcome.error);
        case HttpOutcome::Stage::complete: break;
    }
    if (std::optional<GiteaRelease> release = decode_release(receiver.text())) return std::move(*release);
    return unexpected_response(outcome.status, "error decoding response body");
}

}  // namespace

asio::awaitable<FeedOutcome> fetch_latest_release(UpdateServer server) {
    // Named first: g++ 12 destroys temporaries of an awaited call's arguments twice.
    std::function<FeedOutcome()> fetch = [server] { return fetch_blocking(server); };
    try {
        FeedOutcome outcome = co_await run_blocking<FeedOutcome>(std::move(fetch));
        co_return outcome;
    } catch (const std::exception& error) {
        co_return FeedFailure{std::string("could not reach the update server: ") + error.what()};
    }
}

}  // namespace qm::commands
