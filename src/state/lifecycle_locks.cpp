/*
 * Each connection id maps to a shared slot whose one-token channel is the lock. lock() joins the
 * slot and awaits the token; destroying the returned lock gives the token back and leaves the
 * slot.
 */
#include "state/lifecycle_locks.hpp"

#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <exception>
#include <utility>

namespace qm::state {

LifecycleLock::LifecycleLock(LifecycleLock&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)), id_(std::move(other.id_)) {}

LifecycleLock::~LifecycleLock() {
    // A moved-from lock has no owner and releases nothing.
    if (owner_ != nullptr) owner_->leave(id_, true);
}

LifecycleLocks::Slot::Slot(const asio::any_io_executor& executor) : tokens(executor, 1) {
    // The channel starts with its one token, so the first receiver takes the lock at once.
    tokens.try_send(asio::error_code{}, true);
}

asio::awaitable<LifecycleLock> LifecycleLocks::lock(std::string connection_id) {
    const asio::any_io_executor executor = co_await asio::this_coro::executor;
    const std::shared_ptr<Slot> slot = join(connection_id, executor);
    try {
        co_await slot->tokens.async_receive(asio::use_awaitable);
    } catch (...) {
        // A wait that throws, for example on cancellation, still counted as a user, so it leaves
        // without returning a token it never took.
        leave(connection_id, false);
        throw;
    }
    co_return LifecycleLock(this, std::move(connection_id));
}

std::size_t LifecycleLocks::active_count() const {
    const std::lock_guard guard(mutex_);
    return slots_.size();
}

std::shared_ptr<LifecycleLocks::Slot> LifecycleLocks::join(const std::string& connection_id,
                                                           const asio::any_io_executor& executor) {
    const std::lock_guard guard(mutex_);
    // A new id gets an empty pointer from operator[]. The users count covers holders and waiters
    // alike.
    std::shared_ptr<Slot>& slot = slots_[connection_id];
    if (!slot) slot = std::make_shared<Slot>(executor);
    ++slot->users;
    return slot;
}

void LifecycleLocks::leave(const std::string& connection_id, bool holding) {
    std::shared_ptr<Slot> slot;
    {
        const std::lock_guard guard(mutex_);
        slot = slots_.at(connection_id);
    }
    // The token goes back outside the map's mutex: it may resume the next waiter on this thread, and that
    // waiter takes the mutex itself when it leaves.
    if (holding) slot->tokens.try_send(asio::error_code{}, true);
    const std::lock_guard guard(mutex_);
    if (--slot->users == 0) slots_.erase(connection_id);
}

}  // namespace qm::state
