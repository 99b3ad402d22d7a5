/*
 * Records, per thread, which maps are guarded and whether the database lock is held. Each scope
 * object checks this record when it is built and removes its own entry when it is destroyed.
 */
#include "state/guard_tracker.hpp"

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace qm::state::detail {

namespace {

struct HeldLocks {
    std::vector<const void*> maps;  // a few entries at most: guards on different maps may nest
    bool database = false;
};

// Each thread gets its own record, so no synchronisation is needed.
HeldLocks& held() {
    thread_local HeldLocks locks;
    return locks;
}

}  // namespace

MapGuardScope::MapGuardScope(const void* map) : map_(map) {
    HeldLocks& locks = held();
    if (locks.database) {
        throw std::logic_error("a map guard was requested while the database lock is held");
    }
    if (std::find(locks.maps.begin(), locks.maps.end(), map) != locks.maps.end()) {
        throw std::logic_error("a second guard on the same map was requested while one is held");
    }
    // The entry is pushed only after both checks pass, so a throwing constructor leaves nothing to
    // remove.
    locks.maps.push_back(map);
}

MapGuardScope::~MapGuardScope() {
    HeldLocks& locks = held();
    const auto found = std::find(locks.maps.rbegin(), locks.maps.rend(), map_);
    if (found != locks.maps.rend()) {
        // std::next(found).base() converts the reverse iterator into the forward iterator pointing
        // at the same element.
        locks.maps.erase(std::next(found).base());
    }
}

DatabaseGuardScope::DatabaseGuardScope() {
    HeldLocks& locks = held();
    if (!locks.maps.empty()) {
        throw std::logic_error("the database lock was requested while a map guard is held");
    }
    if (locks.database) {
        throw std::logic_error("the database lock was requested while it is already held");
    }
    locks.database = true;
}

DatabaseGuardScope::~DatabaseGuardScope() { held().database = false; }

}  // namespace qm::state::detail
