#pragma once
// The timers that tasks wait on for a setting that may change while they wait (the polling tasks' waits for the
// next cycle). wake_all() cancels every registered timer on its own executor, so that the task wakes early, reads
// the setting again and waits for what is left of the new time.
#include <asio/steady_timer.hpp>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace qm::state {

class TimerWakeList {
public:
    // Keeps the timer on the list until destroyed.
    class Registration {
    public:
        Registration(TimerWakeList& list, std::uint64_t key) : list_(&list), key_(key) {}
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;
        ~Registration() { list_->remove(key_); }

    private:
        TimerWakeList* list_;
        std::uint64_t key_;
    };

    [[nodiscard]] Registration add(const std::shared_ptr<asio::steady_timer>& timer);
    // Callable from any thread. A timer not waiting at that moment cancels nothing.
    void wake_all();

private:
    void remove(std::uint64_t key);

    std::mutex mutex_;
    std::uint64_t next_key_ = 0;
    std::map<std::uint64_t, std::weak_ptr<asio::steady_timer>> timers_;
};

}  // namespace qm::state
