#pragma once
// A hash map split into shards, each behind its own reader-writer lock; a key's hash picks its shard.
//
// Entries are reached only through closures that run while the shard is locked: with_entry (shared),
// update_entry (exclusive), for_each / update_each (one shard at a time) — or by copies (get, snapshot, …).
// No reference, pointer or guard ever leaves the map, so a lock is held exactly as long as one short copy or
// change. A closure must not wait (on a server, a timer or the database): the database lock inside a closure,
// and a second guard on the same map, throw std::logic_error on the spot instead of deadlocking.
// Values that leave the map (erase, a replaced value, clear) are destroyed after the shard lock is released.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "state/guard_tracker.hpp"

namespace qm::state {

template <typename Key, typename Value, typename Hash = std::hash<Key>>
class ConcurrentMap {
public:
    static constexpr std::size_t kDefaultShardCount = 16;

    explicit ConcurrentMap(std::size_t shard_count = kDefaultShardCount)
        : shard_count_(round_up_to_power_of_two(shard_count)), shards_(std::make_unique<Shard[]>(shard_count_)) {}

    // A copy is taken shard by shard; it is not an atomic snapshot of the whole map.
    ConcurrentMap(const ConcurrentMap& other) : ConcurrentMap(other.shard_count_) {
        const detail::MapGuardScope scope(&other);
        for (std::size_t index = 0; index < shard_count_; ++index) {
            const std::shared_lock lock(other.shards_[index].mutex);
            shards_[index].entries = other.shards_[index].entries;
        }
    }

    ConcurrentMap(ConcurrentMap&& other) : ConcurrentMap(other.shard_count_) {
        const detail::MapGuardScope scope(&other);
        for (std::size_t index = 0; index < shard_count_; ++index) {
            const std::unique_lock lock(other.shards_[index].mutex);
            shards_[index].entries.swap(other.shards_[index].entries);
        }
    }

    ConcurrentMap& operator=(const ConcurrentMap& other) {
        if (this != &other) {
            ConcurrentMap copy(other);
            *this = std::move(copy);
        }
        return *this;
    }

    ConcurrentMap& operator=(ConcurrentMap&& other) {
        if (this == &other) {
            return *this;
        }
        ConcurrentMap incoming(other.shard_count_);
        {
            const detail::MapGuardScope scope(&other);
            for (std::size_t index = 0; index < other.shard_count_; ++index) {
                const std::unique_lock lock(other.shards_[index].mutex);
                incoming.shards_[index].entries.swap(other.shards_[index].entries);
            }
        }
        // Re-shard into this map's own layout; the old contents are destroyed after the locks are released.
        std::vector<std::unordered_map<Key, Value, Hash>> old(shard_count_);
        {
            const detail::MapGuardScope scope(this);
            for (std::size_t index = 0; index < shard_count_; ++index) {
                const std::unique_lock lock(shards_[index].mutex);
                old[index].swap(shards_[index].entries);
            }
            for (std::size_t index = 0; index < incoming.shard_count_; ++index) {
                for (auto& [key, value] : incoming.shards_[index].entries) {
                    Shard& target = shard_for(key);
                    const std::unique_lock lock(target.mutex);
                    target.entries.insert_or_assign(key, std::move(value));
                }
            }
        }
        return *this;
    }

    ~ConcurrentMap() = default;

    // Calls read(const Value&) under the shard's read lock. Gives whether the key was found (read returning
    // void) or read's result, nothing when the key is absent.
    template <typename Read>
    auto with_entry(const Key& key, Read&& read) const {
        using Result = std::invoke_result_t<Read&, const Value&>;
        check_result_type<Result>();
        const Shard& shard = shard_for(key);
        const detail::MapGuardScope scope(this);
        const std::shared_lock lock(shard.mutex);
        const auto found = shard.entries.find(key);
        if constexpr (std::is_void_v<Result>) {
            if (found == shard.entries.end()) {
                return false;
            }
            std::invoke(read, std::as_const(found->second));
            return true;
        } else {
            if (found == shard.entries.end()) {
                return std::optional<Result>();
            }
            return std::optional<Result>(std::invoke(read, std::as_const(found->second)));
        }
    }

    // Calls change(Value&) under the shard's write lock; results as for with_entry.
    template <typename Change>
    auto update_entry(const Key& key, Change&& change) {
        using Result = std::invoke_result_t<Change&, Value&>;
        check_result_type<Result>();
        Shard& shard = shard_for(key);
        const detail::MapGuardScope scope(this);
        const std::unique_lock lock(shard.mutex);
        const auto found = shard.entries.find(key);
        if constexpr (std::is_void_v<Result>) {
            if (found == shard.entries.end()) {
                return false;
            }
            std::invoke(change, found->second);
            return true;
        } else {
            if (found == shard.entries.end()) {
                return std::optional<Result>();
            }
            return std::optional<Result>(std::invoke(change, found->second));
        }
    }

    // A copy of the value, or nothing.
    std::optional<Value> get(const Key& key) const {
        return with_entry(key, [](const Value& value) { return value; });
    }

    bool contains(const Key& key) const {
        return with_entry(key, [](const Value&) {});
    }

    // Stores the value under the key; gives back the value it replaced, if any.
    std::optional<Value> insert(Key key, Value value) {
        Shard& shard = shard_for(key);
        std::optional<Value> previous;
        const detail::MapGuardScope scope(this);
        const std::unique_lock lock(shard.mutex);
        auto [position, inserted] = shard.entries.try_emplace(std::move(key), std::move(value));
        if (!inserted) {
            // try_emplace left `value` untouched when the key was present.
            previous.emplace(std::move(position->second));
            position->second = std::move(value);
        }
        return previous;
    }

    // Stores the value only when the key is absent; gives whether it was stored.
    bool try_insert(Key key, Value value) {
        Shard& shard = shard_for(key);
        const detail::MapGuardScope scope(this);
        const std::unique_lock lock(shard.mutex);
        return shard.entries.try_emplace(std::move(key), std::move(value)).second;
    }

    // Takes the value out of the map; nothing when the key is absent.
    std::optional<Value> erase(const Key& key) {
        Shard& shard = shard_for(key);
        const detail::MapGuardScope scope(this);
        const std::unique_lock lock(shard.mutex);
        auto node = shard.entries.extract(key);
        if (node.empty()) {
            return std::nullopt;
        }
        return std::optional<Value>(std::move(node.mapped()));
    }

    // Takes out every entry for which keep_out(const Key&, const Value&) is true, one shard at a time; gives
    // the removed entries.
    template <typename Predicate>
    std::vector<std::pair<Key, Value>> erase_if(Predicate&& keep_out) {
        std::vector<std::pair<Key, Value>> removed;
        const detail::MapGuardScope scope(this);
        for (std::size_t index = 0; index < shard_count_; ++index) {
            Shard& shard = shards_[index];
            const std::unique_lock lock(shard.mutex);
            for (auto position = shard.entries.begin(); position != shard.entries.end();) {
                if (std::invoke(keep_out, std::as_const(position->first), std::as_const(position->second))) {
                    auto node = shard.entries.extract(position++);
                    removed.emplace_back(std::move(node.key()), std::move(node.mapped()));
                } else {
                    ++position;
                }
            }
        }
        return removed;
    }

    // Visits every entry once, in no defined order, one shard read-locked at a time. Shards not yet visited
    // may change while the walk runs.
    template <typename Visit>
    void for_each(Visit&& visit) const {
        const detail::MapGuardScope scope(this);
        for (std::size_t index = 0; index < shard_count_; ++index) {
            const Shard& shard = shards_[index];
            const std::shared_lock lock(shard.mutex);
            for (const auto& [key, value] : shard.entries) {
                std::invoke(visit, key, value);
            }
        }
    }

    // Visits every entry once, changeable in place, one shard write-locked at a time.
    template <typename Change>
    void update_each(Change&& change) {
        const detail::MapGuardScope scope(this);
        for (std::size_t index = 0; index < shard_count_; ++index) {
            Shard& shard = shards_[index];
            const std::unique_lock lock(shard.mutex);
            for (auto& [key, value] : shard.entries) {
                std::invoke(change, std::as_const(key), value);
            }
        }
    }

    // Gives pick(const Key&, const Value&) for every entry where it gives something (an std::optional).
    template <typename Pick>
    auto collect(Pick&& pick) const {
        using Picked = std::invoke_result_t<Pick&, const Key&, const Value&>;
        using Item = typename Picked::value_type;
        check_result_type<Item>();
        std::vector<Item> items;
        for_each([&](const Key& key, const Value& value) {
            if (Picked picked = std::invoke(pick, key, value)) {
                items.push_back(std::move(*picked));
            }
        });
        return items;
    }

    std::vector<std::pair<Key, Value>> snapshot() const {
        std::vector<std::pair<Key, Value>> entries;
        for_each([&](const Key& key, const Value& value) { entries.emplace_back(key, value); });
        return entries;
    }

    std::vector<Value> values() const {
        std::vector<Value> result;
        for_each([&](const Key&, const Value& value) { result.push_back(value); });
        return result;
    }

    std::vector<Key> keys() const {
        std::vector<Key> result;
        for_each([&](const Key& key, const Value&) { result.push_back(key); });
        return result;
    }

    std::size_t size() const {
        std::size_t count = 0;
        const detail::MapGuardScope scope(this);
        for (std::size_t index = 0; index < shard_count_; ++index) {
            const std::shared_lock lock(shards_[index].mutex);
            count += shards_[index].entries.size();
        }
        return count;
    }

    bool empty() const { return size() == 0; }

    // Empties the map, each shard write-locked in turn.
    void clear() {
        const detail::MapGuardScope scope(this);
        for (std::size_t index = 0; index < shard_count_; ++index) {
            std::unordered_map<Key, Value, Hash> removed;
            {
                const std::unique_lock lock(shards_[index].mutex);
                removed.swap(shards_[index].entries);
            }
        }
    }

    std::size_t shard_count() const noexcept { return shard_count_; }

private:
    struct Shard {
        mutable std::shared_mutex mutex;
        std::unordered_map<Key, Value, Hash> entries;
    };

    template <typename Result>
    static constexpr void check_result_type() {
        static_assert(!std::is_reference_v<Result> && !std::is_pointer_v<Result>,
                      "closures give copies: a reference or pointer into the map must not outlive the lock");
    }

    static std::size_t round_up_to_power_of_two(std::size_t count) {
        std::size_t rounded = 1;
        while (rounded < count) {
            rounded <<= 1;
        }
        return rounded;
    }

    std::size_t shard_index(const Key& key) const {
        // Mix the hash so that hashes with poor low bits still spread over the shards.
        std::uint64_t mixed = static_cast<std::uint64_t>(Hash{}(key));
        mixed ^= mixed >> 33;
        mixed *= 0xff51afd7ed558ccdULL;
        mixed ^= mixed >> 33;
        return static_cast<std::size_t>(mixed) & (shard_count_ - 1);
    }
    Shard& shard_for(const Key& key) { return shards_[shard_index(key)]; }
    const Shard& shard_for(const Key& key) const { return shards_[shard_index(key)]; }

    std::size_t shard_count_;
    std::unique_ptr<Shard[]> shards_;
};

}  // namespace qm::state
