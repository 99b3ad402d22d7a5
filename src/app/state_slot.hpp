#pragma once
// Holds the shared application state once the setup step has registered it.
#include <memory>
#include <mutex>

namespace qm::state {
class AppState;
}

namespace qm::app {

class StateSlot {
public:
    void manage(std::shared_ptr<state::AppState> state) {
        const std::lock_guard lock(mutex_);
        state_ = std::move(state);
    }
    std::shared_ptr<state::AppState> get() const {
        const std::lock_guard lock(mutex_);
        return state_;
    }

private:
    mutable std::mutex mutex_;
    std::shared_ptr<state::AppState> state_;
};

}  // namespace qm::app
