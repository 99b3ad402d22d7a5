#pragma once

// What a Publish worker does after an answer or a failure: pure decisions, so they can be checked without a
// server.

#include "opcua/status_code.hpp"

#include <chrono>
#include <cstddef>

namespace qm::opcua {

enum class PublishStep {
    Continue,              // send the next Publish at once
    FewerRequests,         // the server holds too many: keep one request fewer outstanding
    WaitForSubscriptions,  // the session has no subscription on the server: wait until one is made again
    WaitForConnection,     // the channel or the session is gone or the server did not answer: wait until
                           // the session is usable again (or a short while)
};

// The step for the status of a Publish answer (its service result) or of the failure of the call.
PublishStep publish_step(StatusCode status);

// At most this many Publish requests are kept outstanding per session, at least one.
inline constexpr std::size_t kMaxPublishRequests = 3;

// How long a Publish may wait for its answer: the longest keep-alive period granted to a subscription plus
// the request time-out, so that a server that holds the request until its keep-alive is due is never cut off.
std::chrono::milliseconds publish_timeout(double longest_keep_alive_ms, std::chrono::milliseconds request_timeout);

}  // namespace qm::opcua
