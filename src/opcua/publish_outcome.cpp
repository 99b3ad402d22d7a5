/*
 * Maps a Publish status to the worker's next step and computes how long a Publish may wait for its
 * answer.
 */
#include "opcua/publish_outcome.hpp"

#include "opcua/generated/status_codes.hpp"

#include <cmath>

namespace qm::opcua {

PublishStep publish_step(StatusCode status) {
    const StatusCode code(status.code());
    // Every status that is not bad, uncertain ones included, continues. Among bad codes only the
    // two named ones get their own step.
    if (!status.is_bad()) return PublishStep::Continue;
    if (code == status::BadTooManyPublishRequests) return PublishStep::FewerRequests;
    if (code == status::BadNoSubscription) return PublishStep::WaitForSubscriptions;
    return PublishStep::WaitForConnection;
}

std::chrono::milliseconds publish_timeout(double longest_keep_alive_ms, std::chrono::milliseconds request_timeout) {
    // A keep-alive that is non-finite or not positive counts as 0, and one over a day is capped at
    // a day. For example, 30000.4 ms with a 10 s request time-out gives ceil to 30001, plus 10000,
    // which is 40001 ms.
    const double period = std::isfinite(longest_keep_alive_ms) && longest_keep_alive_ms > 0
                              ? std::min(longest_keep_alive_ms, 24.0 * 3600 * 1000)
                              : 0.0;
    return std::chrono::milliseconds(static_cast<std::int64_t>(std::ceil(period))) + request_timeout;
}

}  // namespace qm::opcua
