#include "state/task_runtime.hpp"

namespace qm::state {
namespace {

// SQLite statements and certificate files: two threads let a slow one (a key generated on first use) leave
// room for the others.
constexpr std::size_t kBlockingThreads = 2;

}  // namespace

TaskRuntime& TaskRuntime::instance() {
    // The programs end with _Exit once their work is answered, so this destructor only runs in tests.
    static TaskRuntime runtime;
    return runtime;
}

// The concurrency hint 1 tells Asio that one thread runs the loop; handlers posted from other threads (the page's
// calls, the blocking pool's answers) stay safe.
TaskRuntime::TaskRuntime()
    : context_(1),
      work_(asio::make_work_guard(context_)),
      blocking_(kBlockingThreads),
      loop_([this] { context_.run(); }) {}

TaskRuntime::~TaskRuntime() {
    blocking_.join();
    work_.reset();
    context_.stop();
    loop_.join();
}

}  // namespace qm::state
