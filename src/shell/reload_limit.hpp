#pragma once
// How often the page may be started again after its web process ended: a page that brings its process down
// every time it loads must not keep the program reloading it for ever.
#include <chrono>
#include <cstddef>
#include <deque>

namespace qm::shell {

class ReloadLimit {
public:
    using Clock = std::chrono::steady_clock;

    ReloadLimit(std::size_t max_reloads, Clock::duration window) : max_reloads_(max_reloads), window_(window) {}

    // True, and counted, when fewer than max_reloads reloads happened in the window before `now`.
    bool allow(Clock::time_point now);

private:
    std::size_t max_reloads_;
    Clock::duration window_;
    std::deque<Clock::time_point> recent_;
};

}  // namespace qm::shell
