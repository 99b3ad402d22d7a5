// Task handles: finishing, aborting, and releasing without stopping.
#include <gtest/gtest.h>

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "state/task_handle.hpp"

namespace qm::state {
namespace {

using namespace std::chrono_literals;

// Waits (without any time assertion) until the condition holds; gives up after a generous bound.
template <typename Condition>
bool eventually(Condition condition) {
    const auto give_up = std::chrono::steady_clock::now() + 30s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > give_up) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

asio::awaitable<void> sleep_for(std::chrono::milliseconds duration) {
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    co_await timer.async_wait(asio::use_awaitable);
}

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
    EXPECT_TRUE(eventually([&] { return handle.is_finished(); }));
}

TEST(TaskHandleTest, TaskThatThrowsCountsAsFinished) {
    const TaskHandle handle = TaskHandle::spawn([]() -> asio::awaitable<void> {
        co_await sleep_for(1ms);
        throw std::runtime_error("task failed");
    });
    EXPECT_TRUE(eventually([&] { return handle.is_finished(); }));
}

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
        while (!co_await abort_requested()) {
            try {
                co_await sleep_for(1ms);
            } catch (const std::system_error&) {}
            ++cycles;
        }
    });
    ASSERT_TRUE(eventually([&] { return cycles.load() > 2; }));
    handle.abort();
    EXPECT_TRUE(eventually([&] { return handle.is_finished(); }));
}

// An operation on a strand of its own (as a session's service call runs), awaited by the task.
asio::awaitable<void> on_other_strand(asio::awaitable<void> operation) {
    const asio::any_io_executor other = asio::make_strand(TaskRuntime::instance().executor());
    co_await asio::co_spawn(other, std::move(operation), asio::use_awaitable);
}

// An abort while a shielded operation runs: the operation goes on to its end and the task gets its outcome, then
// the abort ends the task at its next wait.
TEST(TaskHandleTest, AbortLetsAShieldedOperationFinishThenEndsTheTask) {
    std::atomic<bool> started{false};
    std::atomic<bool> release{false};
    std::atomic<bool> operation_ended{false};
    std::atomic<bool> task_got_the_outcome{false};
    auto operation = [&]() -> asio::awaitable<void> {
        started = true;
        while (!release) co_await sleep_for(1ms);  // an abort reaching it would throw here
        operation_ended = true;
    };
    const TaskHandle handle = TaskHandle::spawn([&]() -> asio::awaitable<void> {
        co_await shielded_from_abort(on_other_strand(operation()));
        task_got_the_outcome = true;
        co_await sleep_for(std::chrono::hours(1));
    });
    ASSERT_TRUE(eventually([&] { return started.load(); }));
    handle.abort();
    std::this_thread::sleep_for(20ms);  // lets the abort land while the operation runs
    release = true;
    EXPECT_TRUE(eventually([&] { return handle.is_finished(); }));
    EXPECT_TRUE(operation_ended.load());
    EXPECT_TRUE(task_got_the_outcome.load());
}

// Many tasks aborted while their operations hop to other strands and complete there. An abort passed through
// such a hop runs the other strand's cancellation handlers as they are freed; a sanitizer build reports it.
TEST(TaskHandleTest, AbortsRacingOperationsOnOtherStrandsEndEveryTask) {
    constexpr int kTasks = 2000;
    std::atomic<int> operations_ended{0};
    std::vector<TaskHandle> handles;
    handles.reserve(kTasks);
    for (int index = 0; index < kTasks; ++index) {
        auto operation = [&operations_ended, rounds = 1 + index % 4]() -> asio::awaitable<void> {
            for (int round = 0; round < rounds; ++round) {
                asio::steady_timer timer(co_await asio::this_coro::executor, 1us);
                co_await timer.async_wait(asio::use_awaitable);
            }
            ++operations_ended;
        };
        handles.push_back(TaskHandle::spawn(
            [operation]() -> asio::awaitable<void> { co_await shielded_from_abort(on_other_strand(operation())); }));
        handles.back().abort();
    }
    EXPECT_TRUE(eventually([&] {
        return std::all_of(handles.begin(), handles.end(),
                           [](const TaskHandle& handle) { return handle.is_finished(); });
    }));
    EXPECT_EQ(operations_ended.load(), kTasks);
}

TEST(TaskHandleTest, ReleasingTheHandleLeavesTheTaskRunning) {
    std::promise<void> done;
    auto finished = done.get_future();
    std::atomic<int> cycles{0};
    std::optional<TaskHandle> handle = TaskHandle::spawn([&]() -> asio::awaitable<void> {
        for (int index = 0; index < 20; ++index) {
            co_await sleep_for(1ms);
            ++cycles;
        }
        done.set_value();
    });
    handle.reset();
    ASSERT_EQ(finished.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(cycles.load(), 20);
}

TEST(TaskHandleTest, CopiesShareTheTask) {
    const TaskHandle first =
        TaskHandle::spawn([]() -> asio::awaitable<void> { co_await sleep_for(std::chrono::hours(1)); });
    const TaskHandle second = first;  // NOLINT(performance-unnecessary-copy-initialization)
    second.abort();
    EXPECT_TRUE(eventually([&] { return first.is_finished(); }));
}

}  // namespace
}  // namespace qm::state
