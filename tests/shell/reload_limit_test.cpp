#include <gtest/gtest.h>

#include <chrono>

#include "shell/reload_limit.hpp"

namespace qm::shell {
namespace {

using namespace std::chrono_literals;

TEST(ReloadLimit, AllowsAFewReloadsInTheWindowThenRefusesUntilTheyAge) {
    ReloadLimit limit(3, 60s);
    const ReloadLimit::Clock::time_point start{};
    EXPECT_TRUE(limit.allow(start));
    EXPECT_TRUE(limit.allow(start + 10s));
    EXPECT_TRUE(limit.allow(start + 20s));
    EXPECT_FALSE(limit.allow(start + 30s));  // a page that keeps crashing is left alone
    EXPECT_FALSE(limit.allow(start + 59s));
    EXPECT_TRUE(limit.allow(start + 60s));   // the first reload left the window
    EXPECT_FALSE(limit.allow(start + 61s));  // refusals are not counted, the reloads at 10, 20 and 60 s are
    EXPECT_TRUE(limit.allow(start + 71s));
}

}  // namespace
}  // namespace qm::shell
