#pragma once

// Outstanding requests of one channel, keyed by request id. Each id is taken out exactly once: by its
// response, by its time-out, or when the channel fails. A response for an id no longer held (it timed out
// or was never sent) finds nothing and is dropped by the caller.

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qm::opcua {

template <class Waiter>
class RequestTable {
public:
    // Adds a waiter; false when the id is already outstanding (the caller's id source is broken).
    bool add(std::uint32_t request_id, Waiter waiter) { return pending_.emplace(request_id, std::move(waiter)).second; }

    // Takes the waiter of the id out of the table; nothing when it is not (or no longer) outstanding.
    std::optional<Waiter> take(std::uint32_t request_id) {
        const auto found = pending_.find(request_id);
        if (found == pending_.end()) return std::nullopt;
        std::optional<Waiter> waiter(std::move(found->second));
        pending_.erase(found);
        return waiter;
    }

    // Takes every waiter out, for failing them all when the channel ends.
    std::vector<std::pair<std::uint32_t, Waiter>> take_all() {
        std::vector<std::pair<std::uint32_t, Waiter>> all;
        all.reserve(pending_.size());
        for (auto& entry : pending_) all.emplace_back(entry.first, std::move(entry.second));
        pending_.clear();
        return all;
    }

    bool contains(std::uint32_t request_id) const { return pending_.count(request_id) != 0; }
    std::size_t size() const { return pending_.size(); }
    bool empty() const { return pending_.empty(); }

private:
    std::unordered_map<std::uint32_t, Waiter> pending_;
};

}  // namespace qm::opcua
