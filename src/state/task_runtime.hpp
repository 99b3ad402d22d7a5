#pragma once
// The process-wide task runtime: one io_context run by a pool of worker threads, created on first use and kept
// for the life of the process. Commands, session event loops and polling tasks run on it as coroutines.
#include <asio/any_io_executor.hpp>
#include <asio/io_context.hpp>
#include <memory>
#include <thread>
#include <vector>

namespace qm::state {

class TaskRuntime {
public:
    static TaskRuntime& instance();

    asio::io_context& context() { return context_; }
    asio::any_io_executor executor() { return context_.get_executor(); }
    std::size_t worker_count() const { return workers_.size(); }

    TaskRuntime(const TaskRuntime&) = delete;
    TaskRuntime& operator=(const TaskRuntime&) = delete;
    ~TaskRuntime();

private:
    explicit TaskRuntime(std::size_t workers);

    asio::io_context context_;
    asio::executor_work_guard<asio::io_context::executor_type> work_;
    std::vector<std::jthread> workers_;
};

}  // namespace qm::state
