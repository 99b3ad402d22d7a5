#pragma once
// The one shared state of the back end: the certificate store folder, the three concurrent maps, the database
// behind its mutex and the connection settings behind a reader-writer lock. Built once at start-up and shared
// by every command and background task for the life of the process.
//
// Every access is a short closure or a whole copy: map entries through the maps' closures, the database through
// with_db, the settings by copy and whole replacement. No guard or reference leaves these calls, so no lock can
// be held across a wait. Locks are plain RAII locks: an exception inside a closure releases the lock and leaves
// no "poisoned" state behind; statements that must change together run in one transaction.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <type_traits>
#include <utility>

#include "base/sqlite.hpp"
#include "state/concurrent_map.hpp"
#include "state/connection_entry.hpp"
#include "state/connection_settings.hpp"
#include "state/guard_tracker.hpp"
#include "state/lifecycle_locks.hpp"
#include "state/monitor_info.hpp"
#include "state/saved_node.hpp"
#include "state/timer_wake_list.hpp"

namespace qm::state {

class AppState {
public:
    AppState(std::filesystem::path pki_dir, storage::Database database,
             ConnectionSettings settings = ConnectionSettings{});
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;

    // The OPC UA certificate store folder; fixed after start.
    const std::filesystem::path& pki_dir() const noexcept { return pki_dir_; }

    // Connection id to connection.
    ConcurrentMap<std::string, ConnectionEntry>& connections() noexcept { return connections_; }
    const ConcurrentMap<std::string, ConnectionEntry>& connections() const noexcept { return connections_; }
    // Saved-node id to saved node.
    ConcurrentMap<std::string, SavedNode>& saved_nodes() noexcept { return saved_nodes_; }
    const ConcurrentMap<std::string, SavedNode>& saved_nodes() const noexcept { return saved_nodes_; }
    // The next place for a saved node added to the map (SavedNode::added): ascending from 1.
    std::uint64_t next_saved_node_place() noexcept { return ++saved_node_places_; }
    // Monitor id to monitor.
    ConcurrentMap<std::string, MonitorInfo>& monitors() noexcept { return monitors_; }
    const ConcurrentMap<std::string, MonitorInfo>& monitors() const noexcept { return monitors_; }

    // One awaitable lock per connection id, held by the commands that open, close, edit or remove a connection.
    LifecycleLocks& lifecycle_locks() noexcept { return lifecycle_locks_; }
    // One awaitable lock per connection id for monitoring: the commands that change a connection's monitors,
    // saved nodes or live monitoring hold it for their whole run, so that concurrent ones never interleave.
    LifecycleLocks& monitoring_locks() noexcept { return monitoring_locks_; }

    // Runs work(storage::Database&) while holding the database lock, for one statement or one short sequence;
    // gives work's result (a value, never a reference). Throws std::logic_error when the calling thread holds a
    // map guard (or the database lock already). StorageError from work passes through.
    template <typename Work>
    auto with_db(Work&& work) {
        using Result = std::invoke_result_t<Work&, storage::Database&>;
        static_assert(!std::is_reference_v<Result> && !std::is_pointer_v<Result>,
                      "the database must not be reached outside its lock");
        const detail::DatabaseGuardScope scope;
        const std::lock_guard lock(db_mutex_);
        return std::invoke(work, database_);
    }

    // A copy of the whole record, taken under the read lock.
    ConnectionSettings settings() const;
    // Replaces the whole record under the write lock. A new poll interval wakes the polling tasks' waits.
    void set_settings(const ConnectionSettings& settings);

    // The polling tasks' waits for their next cycle.
    TimerWakeList& poll_waits() noexcept { return poll_waits_; }

private:
    std::filesystem::path pki_dir_;
    ConcurrentMap<std::string, ConnectionEntry> connections_;
    ConcurrentMap<std::string, SavedNode> saved_nodes_;
    std::atomic<std::uint64_t> saved_node_places_{0};
    ConcurrentMap<std::string, MonitorInfo> monitors_;
    LifecycleLocks lifecycle_locks_;
    LifecycleLocks monitoring_locks_;
    std::mutex db_mutex_;
    storage::Database database_;
    mutable std::shared_mutex settings_mutex_;
    ConnectionSettings settings_;
    TimerWakeList poll_waits_;
};

}  // namespace qm::state
