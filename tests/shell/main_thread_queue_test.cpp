// The main-thread queue on GLib's default main context, iterated here as the shell's main loop does; no display
// and no GTK window are needed.
#include "shell/main_thread_queue.hpp"
#include "support/eventually.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace qm::shell {
namespace {

// Dispatches whatever is ready until nothing is left.
void run_pending() {
    while (g_main_context_iteration(nullptr, FALSE)) {}
}

TEST(MainThreadQueue, RunsWorkOnTheMainLoopInPostingOrder) {
    const auto queue = MainThreadQueue::create();
    std::vector<int> ran;
    queue->post([&] { ran.push_back(1); });
    queue->post([&] {
        ran.push_back(2);
        queue->post([&] { ran.push_back(6); });  // posted while the queue drains: runs after what waits already
    });
    for (int n = 3; n <= 5; ++n) queue->post([&ran, n] { ran.push_back(n); });
    EXPECT_TRUE(ran.empty()) << "work ran inside post()";
    run_pending();
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3, 4, 5, 6}));
}

TEST(MainThreadQueue, KeepsEachPostingThreadsOrder) {
    constexpr int threads = 4;
    constexpr int posts_per_thread = 2000;
    const auto queue = MainThreadQueue::create();
    std::vector<std::vector<int>> ran(threads);
    int total = 0;
    std::vector<std::thread> posters;
    for (int thread = 0; thread < threads; ++thread) {
        posters.emplace_back([&, thread] {
            for (int n = 0; n < posts_per_thread; ++n) {
                queue->post([&, thread, n] {
                    ran[thread].push_back(n);
                    ++total;
                });
            }
        });
    }
    // The main loop runs while the threads post, so batches interleave with new posts.
    const ::testing::AssertionResult finished = testing::eventually([&] {
        g_main_context_iteration(nullptr, FALSE);
        return total == threads * posts_per_thread;
    });
    for (auto& poster : posters) poster.join();
    ASSERT_TRUE(finished) << total << " of " << threads * posts_per_thread << " ran";
    std::vector<int> expected(posts_per_thread);
    for (int n = 0; n < posts_per_thread; ++n) expected[n] = n;
    for (int thread = 0; thread < threads; ++thread) EXPECT_EQ(ran[thread], expected) << "thread " << thread;
}

TEST(MainThreadQueue, DropsQueuedAndLaterWorkOnceClosed) {
    struct Case {
        const char* name;
        // Posts through `post` (which records the label when the work runs) and closes the queue somewhere.
        std::function<void(MainThreadQueue& queue, const std::function<void(int)>& post)> act;
        std::vector<int> ran;
    };
    const Case cases[] = {
        {"work queued before close",
         [](MainThreadQueue& queue, const auto& post) {
             post(1);
             post(2);
             queue.close();
         },
         {}},
        {"work posted after close",
         [](MainThreadQueue& queue, const auto& post) {
             queue.close();
             post(1);
         },
         {}},
        {"work behind an item that closes the queue",
         [](MainThreadQueue& queue, const auto& post) {
             post(1);
             queue.post([&queue] { queue.close(); });
             post(2);
         },
         {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto queue = MainThreadQueue::create();
        std::vector<int> ran;
        c.act(*queue, [&](int label) { queue->post([&ran, label] { ran.push_back(label); }); });
        run_pending();
        EXPECT_EQ(ran, c.ran);
        queue->post([&ran] { ran.push_back(99); });
        run_pending();
        EXPECT_EQ(ran, c.ran) << "work ran after close";
    }
}

TEST(MainThreadQueue, DroppedWorkIsReleasedAtOnce) {
    // Dropped work may hold a command's responder: it must go when it is dropped, not when the queue goes.
    for (const bool post_before_close : {true, false}) {
        SCOPED_TRACE(post_before_close ? "posted before close" : "posted after close");
        const auto queue = MainThreadQueue::create();
        auto held = std::make_shared<int>(7);
        const std::weak_ptr<int> watch = held;
        if (!post_before_close) queue->close();
        queue->post([held = std::move(held)] {});
        if (post_before_close) queue->close();
        EXPECT_TRUE(watch.expired());
        run_pending();
    }
}

TEST(MainThreadQueue, AFailingItemStopsNothingElse) {
    const auto queue = MainThreadQueue::create();
    std::vector<int> ran;
    queue->post([] { throw std::runtime_error("work failed"); });
    queue->post([&] { ran.push_back(1); });
    queue->post([] { throw 42; });
    queue->post([&] { ran.push_back(2); });
    run_pending();
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
}

TEST(MainThreadQueue, PostedWorkRunsAfterTheLastOwnerLetGo) {
    // The main loop's pending callback keeps the queue alive; the address sanitizer reports a use after free
    // otherwise.
    auto queue = MainThreadQueue::create();
    bool ran = false;
    queue->post([&ran] { ran = true; });
    queue.reset();
    run_pending();
    EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace qm::shell
