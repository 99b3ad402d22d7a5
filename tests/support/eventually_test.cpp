// The wait on a condition: a time-out says how long it waited and what was seen last.
#include "support/eventually.hpp"

#include <gtest/gtest.h>

#include <string>

namespace qm::testing {
namespace {

using namespace std::chrono_literals;

TEST(Eventually, ATimeOutSaysHowLongItWaitedAndWhatItSawLast) {
    int looks = 0;
    const ::testing::AssertionResult plain = eventually([&] { return ++looks < 0; }, 20ms);
    EXPECT_FALSE(plain);
    EXPECT_STREQ(plain.message(), "not within 20 ms");
    const ::testing::AssertionResult with_seen =
        eventually([&] { return false; }, [&] { return "looked " + std::to_string(looks) + " times"; }, 20ms);
    EXPECT_FALSE(with_seen);
    EXPECT_EQ(std::string(with_seen.message()), "not within 20 ms; seen last: looked " + std::to_string(looks) + " times");
}

}  // namespace
}  // namespace qm::testing
