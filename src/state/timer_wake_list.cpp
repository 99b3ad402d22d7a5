#include "state/timer_wake_list.hpp"

#include <asio/post.hpp>
#include <vector>

namespace qm::state {

TimerWakeList::Registration TimerWakeList::add(const std::shared_ptr<asio::steady_timer>& timer) {
    const std::lock_guard lock(mutex_);
    const std::uint64_t key = next_key_++;
    timers_.emplace(key, timer);
    return Registration(*this, key);
}

void TimerWakeList::wake_all() {
    std::vector<std::shared_ptr<asio::steady_timer>> alive;
    {
        const std::lock_guard lock(mutex_);
        for (const auto& [key, timer] : timers_) {
            if (std::shared_ptr<asio::steady_timer> held = timer.lock()) alive.push_back(std::move(held));
        }
    }
    // A timer is not safe to touch from another thread: the cancel runs where the timer's waits run. The posted
    // work holds the timer, so a task that ends meanwhile leaves nothing dangling.
    for (std::shared_ptr<asio::steady_timer>& timer : alive) {
        asio::post(timer->get_executor(), [timer] { timer->cancel(); });
    }
}

void TimerWakeList::remove(std::uint64_t key) {
    const std::lock_guard lock(mutex_);
    timers_.erase(key);
}

}  // namespace qm::state
