#pragma once
// The process-wide task runtime, created on first use and kept for the life of the process. One event-loop
// thread runs every command, session, secure channel and polling task as coroutines, so that a call and the
// channel it awaits hand over to each other without waking another thread. Work that blocks (SQLite, the
// certificate store's files and key generation) goes to a small pool of its own through run_blocking()
// (state/blocking_work.hpp), so that the loop never waits for it.
#include <asio/any_io_executor.hpp>
#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>
#include <thread>

namespace qm::state {

class TaskRuntime {
public:
    static TaskRuntime& instance();

    asio::io_context& context() { return context_; }
    asio::any_io_executor executor() { return context_.get_executor(); }
    // The pool for blocking work; nothing on it ever waits for the event loop.
    asio::any_io_executor blocking_executor() { return blocking_.get_executor(); }

    TaskRuntime(const TaskRuntime&) = delete;
    TaskRuntime& operator=(const TaskRuntime&) = delete;
    ~TaskRuntime();

private:
    TaskRuntime();

    asio::io_context context_;
    asio::executor_work_guard<asio::io_context::executor_type> work_;
    asio::thread_pool blocking_;
    std::jthread loop_;
};

}  // namespace qm::state
