/*
 * Computes the stack's waits and intervals from time-outs and from values the server granted. Each
 * function bounds its result with fixed minimums or maximums, so an extreme or missing grant still
 * gives a usable duration.
 */
#include "opcua/timing.hpp"

#include <algorithm>
#include <cmath>

namespace qm::opcua {

using std::chrono::milliseconds;

milliseconds response_wait(milliseconds timeout_hint) {
    // The margin is a tenth of the hint, bounded: 500 ms gives 600, 10 s gives 11 s, and 100 s
    // gives 105 s because the margin is capped at 5 s.
    const milliseconds margin = std::clamp(timeout_hint / 10, milliseconds(100), milliseconds(5000));
    return timeout_hint + margin;
}

milliseconds token_renewal_wait(std::uint32_t revised_lifetime_ms, std::uint32_t requested_lifetime_ms) {
    // Widened to 64 bits so that multiplying by 3 cannot overflow for lifetimes near the UInt32
    // maximum; 60000 gives 45000, and 400 gives 300, which is raised to 500.
    const std::uint64_t lifetime = revised_lifetime_ms != 0 ? revised_lifetime_ms : requested_lifetime_ms;
    return std::max(milliseconds(500), milliseconds(static_cast<std::int64_t>(lifetime * 3 / 4)));
}

KeepAliveTiming keep_alive_timing(double revised_session_timeout_ms, std::uint32_t requested_session_timeout_ms,
                                  double fraction, milliseconds request_timeout) {
    const double session_timeout =
        revised_session_timeout_ms > 0 ? revised_session_timeout_ms : static_cast<double>(requested_session_timeout_ms);
    // A server may grant any Double: the share is kept within the bounds before it becomes a duration.
    const double share =
        std::clamp(session_timeout * fraction, 0.0, static_cast<double>(kKeepAliveIntervalMax.count()));
    const milliseconds interval = std::max(milliseconds(500), milliseconds(static_cast<std::int64_t>(share)));
    // With a 10000 ms session timeout and a fraction of 0.3, the interval is 3000 ms and the read
    // timeout min(3000, 3000, request time-out).
    return {interval, std::min({interval, kKeepAliveReadMax, request_timeout})};
}

milliseconds publish_answer_wait(double longest_keep_alive_ms) {
    // A non-finite or non-positive period counts as 0, which still leaves the 2 s minimum margin;
    // the cap of one day keeps the cast to whole milliseconds in range.
    const double period = std::isfinite(longest_keep_alive_ms) && longest_keep_alive_ms > 0
                              ? std::min(longest_keep_alive_ms, 24.0 * 3600 * 1000)
                              : 0.0;
    const milliseconds keep_alive(static_cast<std::int64_t>(std::ceil(period)));
    // 10000 ms gives 10000 + 5000 = 15000; 100 s gives 100 s + 30 s.
    return keep_alive + std::clamp(keep_alive / 2, milliseconds(2000), milliseconds(30000));
}

milliseconds time_left(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
    return std::max(left, milliseconds(0));
}

milliseconds timeout_within(milliseconds wait) {
    // response_wait grows with the time-out: the longest one that fits, by bisection.
    milliseconds fits(0);
    // Invariant: every candidate from too_long upward exceeds wait. fits starts at 0 even though
    // response_wait(0) is 100, so a wait under 100 ms yields 0. For 1100 ms the search ends at
    // 1000, because response_wait(1001) is 1101.
    milliseconds too_long = std::max(wait, milliseconds(0)) + milliseconds(1);
    while (too_long - fits > milliseconds(1)) {
        const milliseconds middle = fits + (too_long - fits) / 2;
        (response_wait(middle) <= wait ? fits : too_long) = middle;
    }
    return fits;
}

}  // namespace qm::opcua
