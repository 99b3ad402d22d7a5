#pragma once
// Runs work on the GTK main thread, posted from any thread, in the order it was posted.
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace qm::shell {

class MainThreadQueue : public std::enable_shared_from_this<MainThreadQueue> {
    // Only create() can make one, so every queue is owned by a shared_ptr.
    struct Passkey {
        explicit Passkey() = default;
    };

public:
    explicit MainThreadQueue(Passkey) {}
    static std::shared_ptr<MainThreadQueue> create();

    // Thread-safe; dropped once the queue is closed.
    void post(std::function<void()> work);
    // Main thread only: drops queued work and refuses new work.
    void close();

private:
    static int drain_callback(void* data);
    void drain();

    std::mutex mutex_;
    std::deque<std::function<void()>> work_;
    bool scheduled_ = false;
    bool closed_ = false;
};

}  // namespace qm::shell
