/*
 * Lets a task's holder ask it to stop, and lets the task see whether that was asked.
 */
#include "state/task_handle.hpp"

#include <asio/this_coro.hpp>

namespace qm::state {

void TaskHandle::abort() const {
    asio::post(shared_->strand, [shared = shared_] {
        // A finished task has nothing to cancel, so the emit is skipped in that case.
        if (!shared->finished.load(std::memory_order_acquire)) {
            shared->signal.emit(asio::cancellation_type::terminal);
        }
    });
}

asio::awaitable<bool> abort_requested() {
    const asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
    co_return state.cancelled() != asio::cancellation_type::none;
}

}  // namespace qm::state
