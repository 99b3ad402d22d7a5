#pragma once
// A handle to a background coroutine (a session's event loop, a polling task). Dropping or resetting the
// handle releases it without stopping the task; abort() asks the task to stop through Asio's cancellation
// (the awaited operation completes with operation_aborted, and so does every later one); is_finished() tells
// whether the task has ended, normally, by an exception or by an abort. Copies share the one task.
//
// A task that catches errors to keep going (a polling loop) must let an abort end it: it checks
// `co_await abort_requested()` where it swallows an error, or rethrows operation_aborted.
#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>
#include <atomic>
#include <exception>
#include <memory>
#include <utility>

#include "state/task_runtime.hpp"

namespace qm::state {

class TaskHandle {
public:
    // Starts `task` — an asio::awaitable<void>, or a function object giving one (which is kept alive for the
    // task's life, so a lambda's captures are safe) — on a strand of its own on `executor`.
    template <typename Task>
    static TaskHandle spawn(const asio::any_io_executor& executor, Task&& task) {
        auto shared = std::make_shared<Shared>(asio::make_strand(executor));
        asio::co_spawn(shared->strand, std::forward<Task>(task),
                       asio::bind_cancellation_slot(shared->signal.slot(), [shared](std::exception_ptr) {
                           shared->finished.store(true, std::memory_order_release);
                       }));
        return TaskHandle(std::move(shared));
    }

    // Starts `task` on the process-wide task runtime.
    template <typename Task>
    static TaskHandle spawn(Task&& task) {
        return spawn(TaskRuntime::instance().executor(), std::forward<Task>(task));
    }

    // Asks the task to stop; returns at once without waiting. Harmless once the task has finished.
    void abort() const;

    bool is_finished() const noexcept { return shared_->finished.load(std::memory_order_acquire); }

private:
    struct Shared {
        explicit Shared(asio::strand<asio::any_io_executor> task_strand) : strand(std::move(task_strand)) {}
        // The task runs on this strand; the cancellation signal is emitted only on it, so it never races the
        // task's own operations.
        asio::strand<asio::any_io_executor> strand;
        asio::cancellation_signal signal;
        std::atomic<bool> finished{false};
    };

    explicit TaskHandle(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

    std::shared_ptr<Shared> shared_;
};

// Inside a task: whether its handle's abort() has been called.
asio::awaitable<bool> abort_requested();

}  // namespace qm::state
