/*
 * Sorts the status of a failed combined request by looking it up in two fixed lists. One list
 * holds the statuses that blame the session, channel, server or time rather than the request; the
 * other holds those that blame the request's size.
 */
#include "opcua/merged_request_failure.hpp"

#include "opcua/generated/status_codes.hpp"

#include <algorithm>
#include <array>

namespace qm::opcua {

bool calls_may_succeed_apart(StatusCode status) {
    // Statuses that mean the request itself was not at fault; any status not listed here makes the
    // calls worth sending apart.
    static constexpr std::array kNotTheRequests = {
        // time
        status::BadTimeout, status::BadRequestTimeout,
        // the session
        status::BadSessionIdInvalid, status::BadSessionClosed, status::BadSessionNotActivated,
        // the secure channel and the connection
        status::BadSecureChannelIdInvalid, status::BadSecureChannelClosed, status::BadSecureChannelTokenUnknown,
        status::BadSecurityChecksFailed, status::BadNotConnected, status::BadConnectionClosed,
        status::BadServerNotConnected, status::BadCommunicationError, status::BadNoCommunication,
        // the server's state
        status::BadServerHalted, status::BadShutdown, status::BadServerTooBusy, status::BadTcpServerTooBusy,
        // the request was called off, or its service is not offered
        status::BadRequestCancelledByClient, status::BadRequestCancelledByRequest, status::BadServiceUnsupported};
    // The status is rebuilt from its code() before the search, so only that value is matched
    // against the list entries.
    return std::find(kNotTheRequests.begin(), kNotTheRequests.end(), StatusCode(status.code())) ==
           kNotTheRequests.end();
}

bool says_too_large(StatusCode status) {
    // BadTooManyOperations counts as too large: fewer items per request is the remedy, as for the
    // byte limits.
    static constexpr std::array kTooLarge = {status::BadResponseTooLarge, status::BadRequestTooLarge,
                                             status::BadTcpMessageTooLarge, status::BadEncodingLimitsExceeded,
                                             status::BadTooManyOperations};
    // A linear search over five entries.
    return std::find(kTooLarge.begin(), kTooLarge.end(), StatusCode(status.code())) != kTooLarge.end();
}

}  // namespace qm::opcua
