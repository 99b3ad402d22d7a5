#pragma once
// Per-thread bookkeeping of the locks a thread holds inside the closures of the shared state, so that a second
// guard on the same map, or the database lock together with a map guard, fails at once with std::logic_error
// instead of deadlocking. Closures run synchronously, so a thread-local record is exact.
namespace qm::state::detail {

// Registers a guard on `map` for the current thread. Throws std::logic_error when the thread already holds a
// guard on the same map or holds the database lock.
class MapGuardScope {
public:
    explicit MapGuardScope(const void* map);
    MapGuardScope(const MapGuardScope&) = delete;
    MapGuardScope& operator=(const MapGuardScope&) = delete;
    ~MapGuardScope();

private:
    const void* map_;
};

// Registers the database lock for the current thread. Throws std::logic_error when the thread holds any map
// guard or already holds the database lock.
class DatabaseGuardScope {
public:
    DatabaseGuardScope();
    DatabaseGuardScope(const DatabaseGuardScope&) = delete;
    DatabaseGuardScope& operator=(const DatabaseGuardScope&) = delete;
    ~DatabaseGuardScope();
};

}  // namespace qm::state::detail
