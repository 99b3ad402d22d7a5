#pragma once
// A first-in, first-out queue in which an entry added with a key replaces a waiting entry of the same key: the
// older one is dropped and the newer one joins at the back. What comes out is always in the order it went in,
// less the entries a later one of the same key replaced, and there is never more than one waiting entry per key.
#include <cstddef>
#include <iterator>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qm::shell {

template <typename T>
class ReplacingQueue {
public:
    ReplacingQueue() = default;
    // Not copied: a copy's index would view the keys of the original's entries.
    ReplacingQueue(const ReplacingQueue&) = delete;
    ReplacingQueue& operator=(const ReplacingQueue&) = delete;
    ReplacingQueue(ReplacingQueue&&) noexcept = default;
    ReplacingQueue& operator=(ReplacingQueue&&) noexcept = default;

    // True when the entry replaced a waiting one.
    bool push(T value, std::optional<std::string> key = std::nullopt) {
        bool replaced = false;
        if (key) {
            if (const auto found = by_key_.find(*key); found != by_key_.end()) {
                const auto replaced_entry = found->second;
                by_key_.erase(found);  // before the entry whose key it views
                entries_.erase(replaced_entry);
                replaced = true;
            }
        }
        entries_.push_back(Entry{std::move(value), std::move(key)});
        // The map's key views the entry's own key, which stays where it is while the entry is in the list.
        if (entries_.back().key) by_key_.emplace(*entries_.back().key, std::prev(entries_.end()));
        return replaced;
    }

    bool empty() const { return entries_.empty(); }
    std::size_t size() const { return entries_.size(); }

    T& front() { return entries_.front().value; }
    void pop_front() {
        if (entries_.front().key) by_key_.erase(*entries_.front().key);
        entries_.pop_front();
    }

    // Every waiting entry, oldest first; the queue is empty afterwards.
    std::vector<T> take_all() {
        std::vector<T> taken;
        taken.reserve(entries_.size());
        for (auto& entry : entries_) taken.push_back(std::move(entry.value));
        entries_.clear();
        by_key_.clear();
        return taken;
    }

private:
    struct Entry {
        T value;
        std::optional<std::string> key;
    };

    std::list<Entry> entries_;
    std::unordered_map<std::string_view, typename std::list<Entry>::iterator> by_key_;
};

}  // namespace qm::shell
