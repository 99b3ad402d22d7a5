/*
 * Builds the shared back-end state and guards its connection settings: reads return a copy under a
 * shared lock, writes replace the whole record under an exclusive lock.
 */
#include "state/app_state.hpp"

namespace qm::state {

AppState::AppState(std::filesystem::path pki_dir, storage::Database database, ConnectionSettings settings)
    : pki_dir_(std::move(pki_dir)), database_(std::move(database)), settings_(settings) {}

ConnectionSettings AppState::settings() const {
    const std::shared_lock lock(settings_mutex_);
    return settings_;
}

void AppState::set_settings(const ConnectionSettings& settings) {
    bool interval_changed = false;
    {
        const std::unique_lock lock(settings_mutex_);
        interval_changed = settings_.poll_interval_ms != settings.poll_interval_ms;
        settings_ = settings;
    }
    // The wake comes after the lock is released; an unchanged interval wakes nobody.
    if (interval_changed) poll_waits_.wake_all();
}

}  // namespace qm::state
