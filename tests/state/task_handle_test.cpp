// Task handles: finishing, aborting, and releasing without stopping.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <stdexcept>
#include <thread>

#include "state/task_handle.hpp"
#include "support/async_sleep.hpp"
#include "support/eventually.hpp"

namespace qm::state {
namespace {

using namespace std::chrono_literals;

using testing::eventually;
using testing::sleep_for;

// The task polls a shared future every millisecond, so it stays unfinished until the promise is
// set and then ends on its own.
TEST(TaskHandleTest, ReportsFinishedOnceTheTaskEnds) {
    std::promise<void> release;
    auto released = release.get_future().share();
    const TaskHandle handle = TaskHandle::spawn([released]() -> asio::awaitable<void> {
        while (released.wait_for(0s) != std::future_status::ready) {
            co_await sleep_for(1ms);
        }
    });
    EXPECT_FALSE(handle.is_finished());
    release.set_value();
    // eventually retries the check over time, since the task ends asynchronously after the
    // release.
    EXPECT_TRUE(eventually([&] { return handle.is_finished(); }));
}

// A task that ends by throwing is reported finished just like one that returns.
TEST(TaskHandleTest, TaskThatThrowsCountsAsFinished) {
    const TaskHandle handle = TaskHandle::spawn([]() -> asio::awaitable<void> {
        co_await sleep_for(1ms);
        throw std::runtime_error("task failed");
    });
    EXPECT_TRUE(eventually([&] { return handle.is_finished(); }));
}

// Aborting cancels the pending hour-long sleep, which throws std::system_error with
// operation_aborted. The task records that and rethrows so that it ends.
TEST(TaskHandleTest, AbortStopsAWaitingTask) {
    std::atomic<bool> saw_abort{false};
    std::atomic<bool> waiting{false};
    const TaskHandle handle = TaskHandle::spawn([&]() -> asio::awaitable<void> {
        waiting = true;
        try {
            co_await sleep_for(std::chrono::hours(1));
        } catch (const std::system_error& error) {
            saw_abort = error.code() == asio::error::operation_aborted;
            throw;
        }
    });
    // Abort only after the task has reached the sleep, so the cancellation hits a pending wait.
    ASSERT_TRUE(eventually([&] { return waiting.load(); }));
    handle.abort();
    EXPECT_TRUE(eventually([&] { return handle.is_finished(); }));
    EXPECT_TRUE(saw_abort.load());
    handle.abort();  // harmless once finished
}

// A loop that keeps going after errors ends once it sees the abort request.
TEST(TaskHandleTest, LoopThatSwallowsErrorsEndsOnAbortRequested) {
    std::atomic<int> cycles{0};
    const TaskHandle handle = TaskHandle::spawn([&]() -> asio::awaitable<void> {
        // Errors from the sleep are swallowed, so only abort_requested, checked before each cycle,
        // can end the loop.
        while (!co_await abort_requested()) {
            try {
                co_await sleep_for(1ms);
            } catch (const std::system_error&) {}
            ++cycles;
        }
    });
    // A few completed cycles show the loop is running before the abort.
    ASSERT_TRUE(eventually([&] { return cycles.load() > 2; }));
    handle.abort();
    EXPECT_TRUE(eventually([&] { return handle.is_finished(); }));
}

TEST(TaskHandleTest, ReleasingTheHandleLeavesTheTaskRunning) {
    std::promise<void> done;
    auto finished = done.get_future();
    std::atomic<int> cycles{0};
    // The handle is held in an optional so it can be destroyed while the task still runs.
    std::optional<TaskHandle> handle = TaskHandle::spawn([&]() -> asio::awaitable<void> {
        for (int index = 0; index < 20; ++index) {
            co_await sleep_for(1ms);
            ++cycles;
        }
        done.set_value();
    });
    // Dropping the handle must not cancel the task: all 20 cycles still run and the promise is
    // set.
    handle.reset();
    ASSERT_EQ(finished.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(cycles.load(), 20);
}

// A copy refers to the same task: aborting through one copy finishes the task seen through the
// other.
TEST(TaskHandleTest, CopiesShareTheTask) {
    const TaskHandle first =
        TaskHandle::spawn([]() -> asio::awaitable<void> { co_await sleep_for(std::chrono::hours(1)); });
    const TaskHandle second = first;  // NOLINT(performance-unnecessary-copy-initialization)
    second.abort();
    EXPECT_TRUE(eventually([&] { return first.is_finished(); }));
}

}  // namespace
}  // namespace qm::state
