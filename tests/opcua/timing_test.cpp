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

TEST(Timing, KeepAliveReadEndsWellInsideTheSessionTimeout) {
    struct Case {
        double revised;
        std::uint32_t requested;
        std::chrono::milliseconds request_timeout;
        KeepAliveTiming expected;
    };
    const Case cases[] = {
        {60000, 60000, 60s, {20s, 20s}},        // the default: read and wait end by 40 s (+ margin) of 60 s
        {0, 30000, 60s, {10s, 10s}},            // not yet granted: the requested timeout
        {3'600'000, 60000, 60s, {1200s, 60s}},  // a long session: the read keeps the request time-out
        {10, 60000, 60s, {500ms, 500ms}},       // a tiny grant: at least 500 ms apart
        {std::numeric_limits<double>::quiet_NaN(), 9000, 60s, {3s, 3s}},
        {std::numeric_limits<double>::infinity(), 9000, 5s, {24h, 5s}},
    };
    for (const Case& c : cases) {
        const KeepAliveTiming timing = keep_alive_timing(c.revised, c.requested, 1.0 / 3.0, c.request_timeout);
        EXPECT_EQ(timing.interval, c.expected.interval) << c.revised;
        EXPECT_EQ(timing.read_timeout, c.expected.read_timeout) << c.revised;
    }
}

}  // namespace
}  // namespace qm::opcua
