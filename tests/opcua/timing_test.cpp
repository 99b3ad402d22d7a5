// The stack's time-out rules.

#include "opcua/timing.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace qm::opcua {
namespace {

using namespace std::chrono_literals;

TEST(Timing, ResponseWaitAddsATenthBetweenTheBounds) {
    const std::pair<std::chrono::milliseconds, std::chrono::milliseconds> cases[] = {
        {0ms, 100ms}, {300ms, 400ms}, {5s, 5500ms}, {60s, 65s}, {600s, 605s},
    };
    for (const auto& [hint, wait] : cases) EXPECT_EQ(response_wait(hint), wait) << hint.count();
}

TEST(Timing, TokenRenewalAtThreeQuartersButNeverSooner) {
    EXPECT_EQ(token_renewal_wait(3'600'000, 600'000), 2'700'000ms);
    EXPECT_EQ(token_renewal_wait(0, 600'000), 450'000ms);  // nothing granted: the requested lifetime
    EXPECT_EQ(token_renewal_wait(2000, 600'000), 1500ms);
    EXPECT_EQ(token_renewal_wait(1, 600'000), 500ms);  // a tiny grant cannot make the client spin
    EXPECT_EQ(token_renewal_wait(UINT32_MAX, 0), std::chrono::milliseconds(UINT32_MAX / 4 * 3 + 2));
}

TEST(Timing, KeepAliveEveryFewSecondsWhateverTheSessionTimeout) {
    struct Case {
        double revised;
        std::uint32_t requested;
        std::chrono::milliseconds request_timeout;
        KeepAliveTiming expected;
    };
    const Case cases[] = {
        {60000, 60000, 60s, {5s, 3s}},      // the default: a third of the timeout would be 20 s
        {0, 9000, 60s, {3s, 3s}},           // not yet granted: the requested timeout
        {3000, 60000, 60s, {1s, 1s}},       // a short session: a third of it, the read as long as the interval
        {3'600'000, 60000, 60s, {5s, 3s}},  // a long session
        {60000, 60000, 2s, {5s, 2s}},       // the read never outlasts the request time-out
        {10, 60000, 60s, {500ms, 500ms}},   // a tiny grant: at least 500 ms apart
        {-5, 9000, 60s, {3s, 3s}},          // a grant that is no timeout: the requested one
        {std::numeric_limits<double>::quiet_NaN(), 9000, 60s, {3s, 3s}},
        {std::numeric_limits<double>::infinity(), 9000, 5s, {5s, 3s}},
    };
    for (const Case& c : cases) {
        const KeepAliveTiming timing = keep_alive_timing(c.revised, c.requested, 1.0 / 3.0, c.request_timeout);
        EXPECT_EQ(timing.interval, c.expected.interval) << c.revised;
        EXPECT_EQ(timing.read_timeout, c.expected.read_timeout) << c.revised;
    }
}

TEST(Timing, SilentServerIsNoticedWithinTenSecondsForEverySessionTimeout) {
    // From the last answer: the next read after the interval, then its wait for an answer.
    for (const std::uint32_t session_timeout : {10'000u, 30'000u, 60'000u, 600'000u, 3'600'000u}) {
        const KeepAliveTiming timing = keep_alive_timing(session_timeout, session_timeout, 1.0 / 3.0, 60s);
        EXPECT_LT(timing.interval + response_wait(timing.read_timeout), 10s) << session_timeout;
    }
}

TEST(Timing, PublishAnswerWaitIsTheKeepAlivePeriodAndAMargin) {
    const std::pair<double, std::chrono::milliseconds> cases[] = {
        {10'000, 15s},    // the program's subscriptions: 1 s x 10
        {1000, 3s},       // the margin is at least 2 s
        {120'000, 150s},  // and at most 30 s
        {0, 2s},          // no subscription granted a period yet
        {-1, 2s},
        {std::numeric_limits<double>::quiet_NaN(), 2s},
        {1e300, 24h + 30s},  // a period no duration holds
    };
    for (const auto& [keep_alive, wait] : cases) EXPECT_EQ(publish_answer_wait(keep_alive), wait) << keep_alive;
}

TEST(Timing, TimeoutWithinIsTheLongestWhoseWaitFits) {
    const std::pair<std::chrono::milliseconds, std::chrono::milliseconds> exact[] = {
        {-5ms, 0ms}, {0ms, 0ms}, {100ms, 0ms}, {101ms, 1ms}, {1100ms, 1000ms}, {60s, 55s},
    };
    for (const auto& [wait, timeout] : exact) EXPECT_EQ(timeout_within(wait), timeout) << wait.count();
    for (std::int64_t wait = 101; wait <= 70'000; wait += 997) {
        const std::chrono::milliseconds timeout = timeout_within(std::chrono::milliseconds(wait));
        EXPECT_LE(response_wait(timeout).count(), wait);
        EXPECT_GT(response_wait(timeout + 1ms).count(), wait);
    }
}

}  // namespace
}  // namespace qm::opcua
