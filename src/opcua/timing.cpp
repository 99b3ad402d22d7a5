#include "opcua/timing.hpp"

#include <algorithm>

namespace qm::opcua {

using std::chrono::milliseconds;

milliseconds response_wait(milliseconds timeout_hint) {
    const milliseconds margin = std::clamp(timeout_hint / 10, milliseconds(100), milliseconds(5000));
    return timeout_hint + margin;
}

milliseconds token_renewal_wait(std::uint32_t revised_lifetime_ms, std::uint32_t requested_lifetime_ms) {
    const std::uint64_t lifetime = revised_lifetime_ms != 0 ? revised_lifetime_ms : requested_lifetime_ms;
    return std::max(milliseconds(500), milliseconds(static_cast<std::int64_t>(lifetime * 3 / 4)));
}

KeepAliveTiming keep_alive_timing(double revised_session_timeout_ms, std::uint32_t requested_session_timeout_ms,
                                  double fraction, milliseconds request_timeout) {
    const double session_timeout =
        revised_session_timeout_ms > 0 ? revised_session_timeout_ms : static_cast<double>(requested_session_timeout_ms);
    // A server may grant any Double; keep the product within what a duration can hold.
    const double share = std::clamp(session_timeout * fraction, 0.0, 24.0 * 3600 * 1000);
    const milliseconds interval = std::max(milliseconds(500), milliseconds(static_cast<std::int64_t>(share)));
    return {interval, std::min(interval, request_timeout)};
}

}  // namespace qm::opcua
