#pragma once

// A handle to a coroutine running as a task of its own (a session's event loop). Dropping the handle
// releases it without stopping the task; abort() cancels whatever the task awaits, which ends it.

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

namespace qm::opcua {

class BackgroundTask {
 public:
  static BackgroundTask spawn(const asio::any_io_executor& executor, asio::awaitable<void> task) {
    auto shared = std::make_shared<Shared>(asio::make_strand(executor));
    asio::co_spawn(shared->strand, std::move(task),
                   asio::bind_cancellation_slot(shared->signal.slot(), [shared](std::exception_ptr) {
                     shared->finished.store(true, std::memory_order_release);
                   }));
    return BackgroundTask(std::move(shared));
  }

  // Asks the task to stop and returns at once.
  void abort() const {
    asio::post(shared_->strand, [shared = shared_] {
      if (!shared->finished.load(std::memory_order_acquire)) shared->signal.emit(asio::cancellation_type::terminal);
    });
  }

  bool is_finished() const { return shared_->finished.load(std::memory_order_acquire); }

 private:
  struct Shared {
    explicit Shared(asio::strand<asio::any_io_executor> s) : strand(std::move(s)) {}
    asio::strand<asio::any_io_executor> strand;
    asio::cancellation_signal signal;
    std::atomic<bool> finished{false};
  };
  explicit BackgroundTask(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  std::shared_ptr<Shared> shared_;
};

}  // namespace qm::opcua
