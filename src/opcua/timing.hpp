#pragma once

// The time-out rules of the stack: how long the client waits for a response, when a security token is
// renewed, how often a session is kept alive and how long its keep-alive read may take, when unanswered Publish
// requests mean a lost server, and how long leaving a session may take. Pure functions (time_left only reads the
// clock), so the rules can be checked without a server.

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

// The longest keep-alive interval and the longest keep-alive read, whatever the session timeout.
inline constexpr std::chrono::milliseconds kKeepAliveIntervalMax{5000};
inline constexpr std::chrono::milliseconds kKeepAliveReadMax{3000};

// A session is kept alive with a read at `fraction` of the session timeout the server granted (of the
// requested one before the server answered), at least 500 ms and at most kKeepAliveIntervalMax apart. The read
// may take as long as the interval, but no longer than kKeepAliveReadMax nor the request time-out. A server that
// stopped answering is thus noticed within the interval plus the read's wait (8.3 s at the most), well inside the
// session timeout and before the session expires on the server; when calls wait on it then, once the last of
// them has timed out.
KeepAliveTiming keep_alive_timing(double revised_session_timeout_ms, std::uint32_t requested_session_timeout_ms,
                                  double fraction, std::chrono::milliseconds request_timeout);

// While Publish requests are outstanding the server answers one of them at least once per keep-alive period of
// each subscription (with a keep-alive when there is no data). The session takes the server as gone when none
// was answered for this long: the longest keep-alive period granted plus half of it for the server's timers, that
// half at least 2 s and at most 30 s (and, as for the keep-alive read, once no call waits on it any more).
std::chrono::milliseconds publish_answer_wait(double longest_keep_alive_ms);

// Leaving a session: the goodbye requests (DeleteMonitoredItems, DeleteSubscriptions, CloseSession) share this
// budget, each waiting at most what is left of it, and closing the secure channel gets what is left after them.
inline constexpr std::chrono::milliseconds kGoodbyeBudget{2000};
// A goodbye request sent once the budget is spent is not waited for; only its writing to the connection is, at most
// this long (its bytes leave at once unless the server stopped reading them).
inline constexpr std::chrono::milliseconds kUnansweredSendWait{100};
// Closing a secure channel by itself waits at most this long for the server to close the connection.
inline constexpr std::chrono::milliseconds kCloseChannelWait{1000};

// What is left until the deadline, never negative.
std::chrono::milliseconds time_left(std::chrono::steady_clock::time_point deadline);

// The longest time-out (and timeout hint) for a request whose answer must arrive within `wait`: its
// response_wait fits in `wait`. Zero when not even the shortest request fits.
std::chrono::milliseconds timeout_within(std::chrono::milliseconds wait);

}  // namespace qm::opcua
