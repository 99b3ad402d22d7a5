// Awaiting work on another strand: the caller's cancellation reaches the work on the work's strand, and
// cancellations that race the work's own completion are harmless (the sanitizer builds watch the second test).
#include <gtest/gtest.h>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>
#include <atomic>
#include <chrono>
#include <exception>
#include <future>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "opcua/strand_hop.hpp"
#include "support/eventually.hpp"

namespace qm::opcua {
namespace {

using namespace std::chrono_literals;
using Strand = asio::strand<asio::thread_pool::executor_type>;

// Waits on a timer `rounds` times, and says so before the first wait. A cancellation is recorded (whether it
// arrived on the work's own strand) and ends the work, or, with `keep_going`, is let pass: the next wait then
// starts while the caller may still be cancelling, which is the race the sanitizers look at.
asio::awaitable<void> timer_rounds(Strand strand, int rounds, std::chrono::nanoseconds each, bool keep_going,
                                   std::shared_ptr<std::atomic<bool>> waiting,
                                   std::shared_ptr<std::atomic<bool>> cancelled_on_strand) {
    asio::steady_timer timer(strand);
    for (int round = 0; round < rounds; ++round) {
        timer.expires_after(each);
        waiting->store(true);
        asio::error_code error;
        co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, error));
        if (!error) continue;
        cancelled_on_strand->store(strand.running_in_this_thread());
        if (!keep_going) throw std::system_error(error);
    }
}

// A task on `caller` that awaits the work on `worker`; the signal is emitted on `caller`.
struct Hop {
    std::shared_ptr<asio::cancellation_signal> signal = std::make_shared<asio::cancellation_signal>();
    std::shared_ptr<std::atomic<bool>> waiting = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> cancelled_on_strand = std::make_shared<std::atomic<bool>>(false);
    std::promise<std::exception_ptr> ended;
};

void start(Hop& hop, const Strand& caller, const Strand& worker, int rounds, std::chrono::nanoseconds each,
           bool keep_going) {
    auto work = [worker, rounds, each, keep_going, waiting = hop.waiting,
                 flag = hop.cancelled_on_strand]() -> asio::awaitable<void> {
        co_await on_strand(worker, timer_rounds(worker, rounds, each, keep_going, waiting, flag));
    };
    asio::co_spawn(caller, work, asio::bind_cancellation_slot(hop.signal->slot(), [&hop](std::exception_ptr error) {
                       hop.ended.set_value(error);
                   }));
}

void cancel_on(const Strand& caller, Hop& hop) {
    asio::post(caller, [signal = hop.signal] { signal->emit(asio::cancellation_type::terminal); });
}

TEST(StrandHop, CancellationReachesTheWorkOnItsOwnStrand) {
    asio::thread_pool pool(2);
    const Strand caller = asio::make_strand(pool.get_executor());
    const Strand worker = asio::make_strand(pool.get_executor());
    Hop hop;
    std::future<std::exception_ptr> ended = hop.ended.get_future();
    start(hop, caller, worker, 1, std::chrono::hours(1), false);
    // The cancellation is handed to the work's strand, so it reaches the wait once the work says it waits.
    ASSERT_TRUE(testing::eventually([&] { return hop.waiting->load(); }));
    cancel_on(caller, hop);
    ASSERT_EQ(ended.wait_for(30s), std::future_status::ready);
    const std::exception_ptr error = ended.get();
    ASSERT_TRUE(error);
    EXPECT_THROW(std::rethrow_exception(error), std::system_error);
    EXPECT_TRUE(hop.cancelled_on_strand->load());
    pool.join();
}

// A caller that is no task of the strand resumes inside the strand's handler when the first work ends (its own
// executor runs the continuation at once). The next work must still run on the strand after its first wait, not on
// the caller's executor, where it would race everything else on the strand.
TEST(StrandHop, WorkOfACallerResumedInsideTheStrandStillRunsOnTheStrand) {
    asio::thread_pool pool(2);
    const Strand worker = asio::make_strand(pool.get_executor());
    const auto waits_then_says_where_it_runs = [worker]() -> asio::awaitable<bool> {
        asio::steady_timer timer(co_await asio::this_coro::executor, 1ms);
        co_await timer.async_wait(asio::use_awaitable);
        co_return worker.running_in_this_thread();
    };
    const auto caller = [&]() -> asio::awaitable<std::vector<bool>> {
        std::vector<bool> on_strand_after_wait;
        for (int call = 0; call < 3; ++call)
            on_strand_after_wait.push_back(co_await on_strand(worker, waits_then_says_where_it_runs()));
        co_return on_strand_after_wait;
    };
    std::future<std::vector<bool>> ended = asio::co_spawn(pool.get_executor(), caller(), asio::use_future);
    ASSERT_EQ(ended.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(ended.get(), (std::vector<bool>{true, true, true}));
    pool.join();
}

TEST(StrandHop, CancellationsRacingTheWorksCompletionEndEveryTask) {
    constexpr int kTasks = 20000;
    asio::thread_pool pool(6);
    std::vector<Hop> hops(kTasks);
    std::vector<std::future<std::exception_ptr>> ended;
    ended.reserve(kTasks);
    for (int index = 0; index < kTasks; ++index) {
        const Strand caller = asio::make_strand(pool.get_executor());
        const Strand worker = asio::make_strand(pool.get_executor());
        ended.push_back(hops[index].ended.get_future());
        start(hops[index], caller, worker, 1 + index % 5, 1us, true);
        cancel_on(caller, hops[index]);
        if (index % 3 == 0) std::this_thread::yield();
    }
    for (auto& task : ended) ASSERT_EQ(task.wait_for(60s), std::future_status::ready);
    pool.join();
}

}  // namespace
}  // namespace qm::opcua
