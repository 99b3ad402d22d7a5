#pragma once
// Waits until a condition holds, for tests of background work. The limit is a generous bound against a hang,
// never a timed assertion: a test states what must happen, not how fast. Used as EXPECT_TRUE(eventually(...)),
// so that a time-out names the awaited condition (gtest prints the expression) and says how long it waited and,
// when asked, what was seen last.
#include <gtest/gtest.h>

#include <chrono>
#include <concepts>
#include <thread>
#include <utility>

namespace qm::testing {

inline constexpr std::chrono::milliseconds kEventuallyLimit = std::chrono::seconds(30);

// Whether `condition` held within `limit`; looks again every few milliseconds.
template <std::invocable Condition>
::testing::AssertionResult eventually(Condition condition, std::chrono::milliseconds limit = kEventuallyLimit) {
    const auto give_up = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > give_up) {
            return ::testing::AssertionFailure() << "not within " << limit.count() << " ms";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return ::testing::AssertionSuccess();
}

// The same; a time-out also says what `seen()` gives once the wait is over.
template <std::invocable Condition, std::invocable Seen>
::testing::AssertionResult eventually(Condition condition, Seen seen,
                                      std::chrono::milliseconds limit = kEventuallyLimit) {
    ::testing::AssertionResult held = eventually(std::move(condition), limit);
    if (!held) held << "; seen last: " << seen();
    return held;
}

}  // namespace qm::testing
