#include "state/task_runtime.hpp"

#include <algorithm>

namespace qm::state {

TaskRuntime& TaskRuntime::instance() {
    // The programs end with _Exit once their work is answered, so this destructor only runs in tests.
    static TaskRuntime runtime(std::clamp(std::thread::hardware_concurrency(), 2u, 8u));
    return runtime;
}

TaskRuntime::TaskRuntime(std::size_t workers) : work_(asio::make_work_guard(context_)) {
    for (std::size_t index = 0; index < workers; ++index) {
        workers_.emplace_back([this] { context_.run(); });
    }
}

TaskRuntime::~TaskRuntime() {
    work_.reset();
    context_.stop();
    workers_.clear();  // joins
}

}  // namespace qm::state
