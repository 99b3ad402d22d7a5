/*
 * Hands work from any thread to the GLib main loop. post appends under the mutex and, when no
 * drain is pending, adds one idle source that holds a shared_ptr to the queue; drain then runs the
 * whole batch on the main loop. The scheduled_ flag keeps at most one source pending, and close
 * empties the queue and stops later posts and drains.
 */
#include "shell/main_thread_queue.hpp"

#include <glib.h>

#include <cstdio>
#include <exception>

namespace qm::shell {
namespace {

// The GLib source keeps the queue alive until it has run.
using QueueRef = std::shared_ptr<MainThreadQueue>;

// Destroy notify of the idle source: frees the heap-held shared_ptr, which drops the source's
// reference to the queue.
void release_queue_ref(void* data) { std::unique_ptr<QueueRef> owner(static_cast<QueueRef*>(data)); }

}  // namespace

std::shared_ptr<MainThreadQueue> MainThreadQueue::create() { return std::make_shared<MainThreadQueue>(Passkey{}); }

void MainThreadQueue::post(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    work_.push_back(std::move(work));
    if (scheduled_) return;
    scheduled_ = true;
    auto ref = std::make_unique<QueueRef>(shared_from_this());
    g_idle_add_full(G_PRIORITY_DEFAULT, &MainThreadQueue::drain_callback, ref.release(), &release_queue_ref);
}

void MainThreadQueue::close() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        // The dropped work is destroyed after the lock is released, so a destructor that posts
        // cannot deadlock on the non-recursive mutex.
        dropped.swap(work_);
    }
}

int MainThreadQueue::drain_callback(void* data) {
    (*static_cast<QueueRef*>(data))->drain();
    return G_SOURCE_REMOVE;
}

void MainThreadQueue::drain() {
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(mutex_);
        // Cleared before the batch runs, so work posted while it runs schedules a fresh drain.
        scheduled_ = false;
        if (closed_) return;
        batch.swap(work_);
    }
    for (auto& work : batch) {
        {
            std::lock_guard lock(mutex_);
            if (closed_) return;
        }
        try {
            work();
        } catch (const std::exception& error) {
            std::fprintf(stderr, "shell: %s\n", error.what());
        } catch (...) {
            std::fprintf(stderr, "shell: unknown error in main-thread work\n");
        }
    }
}

}  // namespace qm::shell
