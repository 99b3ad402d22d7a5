#pragma once
// One HTTPS GET on a client made for this call alone (libcurl): HTTP/1.1, https only (redirects included), at
// most 10 redirects, proxies from the environment, server certificates checked against the given root set
// only, no user agent and no header of our own. Blocking: run it off the task runtime's workers.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qm::commands {

struct HttpRequest {
    std::string url;
    std::string_view root_certificates;  // PEM; the system's certificate folder is never consulted
    std::chrono::milliseconds overall_timeout{};
    std::optional<std::chrono::milliseconds> connect_timeout;  // the client's default when none
};

// What the caller does with the answer: first the final response head (after redirects), then the body piece by
// piece. Either may return false to stop the exchange; the receiver keeps its own reason.
class HttpReceiver {
public:
    virtual ~HttpReceiver() = default;
    // content_length: the body's length when the answer announces it exactly.
    virtual bool head(int status, std::optional<std::uint64_t> content_length) = 0;
    virtual bool body(std::string_view piece) = 0;
};

struct HttpOutcome {
    enum class Stage {
        client_setup_failed,  // the client could not be made
        no_answer,            // failed before the final response head
        body_failed,          // the head came, then the exchange failed (time-out included)
        stopped,              // the receiver stopped it
        complete,
    };
    Stage stage = Stage::no_answer;
    int status = 0;     // the final head's status, once it came
    std::string error;  // the client's description of a failure
};

HttpOutcome http_get(const HttpRequest& request, HttpReceiver& receiver);

}  // namespace qm::commands
