#include "shell/reload_limit.hpp"

namespace qm::shell {

// Times at least window_ old drop out first, and only allowed reloads are recorded, so refused
// ones never extend the wait.
bool ReloadLimit::allow(Clock::time_point now) {
    while (!recent_.empty() && now - recent_.front() >= window_) recent_.pop_front();
    if (recent_.size() >= max_reloads_) return false;
    recent_.push_back(now);
    return true;
}

}  // namespace qm::shell
