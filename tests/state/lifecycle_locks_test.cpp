// The per-connection lifecycle lock: one holder per id at a time, ids independent of each other, nothing kept
// once nobody holds or waits.
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "state/lifecycle_locks.hpp"
#include "state/task_runtime.hpp"
#include "support/async_sleep.hpp"

namespace qm::state {
namespace {

using namespace std::chrono_literals;
using testing::sleep_for;

struct Occupancy {
    std::atomic<int> inside{0};
    std::atomic<int> most{0};
};

// Holds the id's lock across a few suspensions and records how many holders were inside at once.
asio::awaitable<void> hold(LifecycleLocks& locks, std::string id, Occupancy& occupancy) {
    const LifecycleLock lock = co_await locks.lock(id);
    const int now = ++occupancy.inside;
    int most = occupancy.most.load();
    while (now > most && !occupancy.most.compare_exchange_weak(most, now)) {}
    co_await sleep_for(1ms);
    co_await sleep_for(1ms);
    --occupancy.inside;
}

TEST(LifecycleLocksTest, OneHolderPerIdAtATimeAndNothingKeptAfterwards) {
    LifecycleLocks locks;
    Occupancy first;
    Occupancy second;
    std::vector<std::future<void>> done;
    for (int index = 0; index < 40; ++index) {
        done.push_back(asio::co_spawn(TaskRuntime::instance().executor(), hold(locks, "a", first), asio::use_future));
        done.push_back(asio::co_spawn(TaskRuntime::instance().executor(), hold(locks, "b", second), asio::use_future));
    }
    for (auto& one : done) {
        ASSERT_EQ(one.wait_for(30s), std::future_status::ready);
        one.get();
    }
    EXPECT_EQ(first.most.load(), 1);
    EXPECT_EQ(second.most.load(), 1);
    EXPECT_EQ(locks.active_count(), 0u);
}

// The holder of one id waits for something that only a holder of another id can do: with one lock for all ids
// this would never finish.
TEST(LifecycleLocksTest, DifferentIdsDoNotWaitForEachOther) {
    LifecycleLocks locks;
    std::promise<void> other_inside;
    auto signalled = other_inside.get_future().share();
    auto waiting = [&]() -> asio::awaitable<void> {
        const LifecycleLock lock = co_await locks.lock("first");
        while (signalled.wait_for(0s) != std::future_status::ready) co_await sleep_for(1ms);
    };
    auto signalling = [&]() -> asio::awaitable<void> {
        co_await sleep_for(20ms);
        const LifecycleLock lock = co_await locks.lock("second");
        other_inside.set_value();
    };
    auto first = asio::co_spawn(TaskRuntime::instance().executor(), waiting(), asio::use_future);
    auto second = asio::co_spawn(TaskRuntime::instance().executor(), signalling(), asio::use_future);
    ASSERT_EQ(first.wait_for(30s), std::future_status::ready);
    ASSERT_EQ(second.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(locks.active_count(), 0u);
}

}  // namespace
}  // namespace qm::state
