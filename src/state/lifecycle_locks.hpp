#pragma once
// One awaitable lock per connection id. The commands that change a connection's life or its stored row
// (connect, reconnect, edit, disconnect, remove, group and pin writes) hold its lock for their whole run, server
// waits included, so that two of them never interleave on one connection. Waiting for the lock suspends the
// coroutine and never blocks a worker thread; waiters are served in arrival order. A lock exists only while
// someone holds or waits for it.
#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace qm::state {

class LifecycleLocks;

// Holds one connection's lock; releases it when destroyed. Movable, not copyable.
class LifecycleLock {
public:
    LifecycleLock(LifecycleLock&& other) noexcept;
    LifecycleLock& operator=(LifecycleLock&&) = delete;
    LifecycleLock(const LifecycleLock&) = delete;
    LifecycleLock& operator=(const LifecycleLock&) = delete;
    ~LifecycleLock();

private:
    friend class LifecycleLocks;
    LifecycleLock(LifecycleLocks* owner, std::string id) : owner_(owner), id_(std::move(id)) {}
    LifecycleLocks* owner_;
    std::string id_;
};

class LifecycleLocks {
public:
    LifecycleLocks() = default;
    LifecycleLocks(const LifecycleLocks&) = delete;
    LifecycleLocks& operator=(const LifecycleLocks&) = delete;

    // Waits until the connection's lock is free and takes it.
    asio::awaitable<LifecycleLock> lock(std::string connection_id);

    // How many ids have a lock at the moment (held or waited for).
    std::size_t active_count() const;

private:
    friend class LifecycleLock;
    // A channel holding one token when the lock is free: taking the token locks, putting it back unlocks. (The
    // token carries a bool: Asio 1.22 cannot instantiate a channel of void(error_code) alone.)
    using TokenChannel = asio::experimental::concurrent_channel<void(asio::error_code, bool)>;
    struct Slot {
        explicit Slot(const asio::any_io_executor& executor);
        TokenChannel tokens;
        std::size_t users = 0;
    };

    std::shared_ptr<Slot> join(const std::string& connection_id, const asio::any_io_executor& executor);
    void leave(const std::string& connection_id, bool holding);

    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<Slot>> slots_;
};

}  // namespace qm::state
