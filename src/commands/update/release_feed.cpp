/*
 * Fetches the newest release. fetch_blocking runs one GET through a FeedReceiver, which stops on a
 * 404 or on a body over the limit. It then maps the exchange's stage to a FeedOutcome and decodes
 * the body of a complete exchange. fetch_latest_release runs that on a blocking runner and turns
 * any std::exception into a FeedFailure.
 */
#include "commands/update/release_feed.hpp"

#include <functional>

#include "commands/update/blocking_call.hpp"
#include "commands/update/http_client.hpp"
#include "commands/update/http_status.hpp"

namespace qm::commands {

namespace {

// Keeps the body up to feed_body_limit and stops at a longer one; a 404's body is not read.
class FeedReceiver final : public HttpReceiver {
public:
    enum class Stop { none, not_found, too_large };

    bool head(int status, std::optional<std::uint64_t> content_length) override {
        if (status == 404) return stop(Stop::not_found);
        // A declared length beyond the limit stops the exchange before any body arrives; a body
        // without a declared length is checked piece by piece in body.
        if (content_length && *content_length > feed_body_limit) return stop(Stop::too_large);
        return true;
    }
    bool body(std::string_view piece) override {
        // The check subtracts from the limit instead of adding to the kept size, and body_ never
        // exceeds the limit, so the difference cannot wrap. For example, with 1048000 bytes kept,
        // 576 remain, so a 600-byte piece stops the exchange.
        if (piece.size() > feed_body_limit - body_.size()) return stop(Stop::too_large);
        body_.append(piece);
        return true;
    }
    const std::string& text() const { return body_; }
    Stop stopped_by() const { return stopped_by_; }

private:
    bool stop(Stop reason) {
        stopped_by_ = reason;
        return false;
    }

    std::string body_;
    Stop stopped_by_ = Stop::none;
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
        case HttpOutcome::Stage::stopped:
            // Only a 404 gives NoRelease; the only other stop is the size limit, so the message
            // names that limit.
            if (receiver.stopped_by() == FeedReceiver::Stop::not_found) return NoRelease{};
            return unexpected_response(outcome.status,
                                       "the body is larger than " + std::to_string(feed_body_limit) + " bytes");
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
        // Exceptions from run_blocking or from fetch_blocking itself end here, so the coroutine
        // returns a FeedFailure instead of throwing.
        co_return FeedFailure{std::string("could not reach the update server: ") + error.what()};
    }
}

}  // namespace qm::commands
