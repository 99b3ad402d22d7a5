#pragma once

// The time-out rules of the stack: how long the client waits for a response, when a security token is
// renewed, how often a session is kept alive and how long its keep-alive read may take, and how long closing
// may take. Pure functions, so the rules can be checked without a server.

#include <chrono>
#include <cstdint>

namespace qm::opcua {

// The client waits a little longer than the timeout hint it sends, so that a server that gives up at the
// hint can still deliver its own answer (with its status) before the client's timer fires: a tenth more,
// at least 100 ms and at most 5 s more.
std::chrono::milliseconds response_wait(std::chrono::milliseconds timeout_hint);

// When to renew a security token: at three quarters of the lifetime the server granted (of the requested
// lifetime when it granted none), and never sooner than 500 ms, so that a server granting a tiny lifetime
// cannot make the client renew in a tight loop.
std::chrono::milliseconds token_renewal_wait(std::uint32_t revised_lifetime_ms, std::uint32_t requested_lifetime_ms);

struct KeepAliveTiming {
    std::chrono::milliseconds interval;      // between the end of one keep-alive read and the next
    std::chrono::milliseconds read_timeout;  // sent as the read's timeout hint
};

// A session is kept alive with a read at `fraction` of the session timeout the server granted (of the
// requested one before the server answered), at least every 500 ms apart. The read may take as long as the
// interval (but no longer than the request time-out), so that a server that stopped answering is noticed
// within about two intervals: well inside the session timeout, before the session expires on the server.
KeepAliveTiming keep_alive_timing(double revised_session_timeout_ms, std::uint32_t requested_session_timeout_ms,
                                  double fraction, std::chrono::milliseconds request_timeout);

// Closing a session when it stops: CloseSession is given this long, then closing the secure channel is
// given kCloseChannelWait, so that a silent server cannot hold up a disconnect.
inline constexpr std::chrono::milliseconds kCloseSessionTimeout{1000};
inline constexpr std::chrono::milliseconds kCloseChannelWait{1000};

}  // namespace qm::opcua
