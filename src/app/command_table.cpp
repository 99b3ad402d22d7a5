/*
 * Sorts the registrations by name length and records, for each length, the contiguous run of names
 * of that length, so a lookup compares only the names whose length matches the request.
 */
#include "app/command_table.hpp"

#include <algorithm>
#include <stdexcept>

namespace qm::app {

CommandTable::CommandTable(std::vector<commands::Command> commands) : commands_(std::move(commands)) {
    // Stable, so names of one length keep their registration order.
    std::stable_sort(commands_.begin(), commands_.end(),
                     [](const commands::Command& left, const commands::Command& right) {
                         return left.name.size() < right.name.size();
                     });
    const std::size_t longest = commands_.empty() ? 0 : commands_.back().name.size();
    buckets_.resize(longest + 1);
    for (std::size_t index = 0; index < commands_.size(); ++index) {
        const std::string& name = commands_[index].name;
        // find sees only the names of this length counted so far, so for "a", "b", "a" the third
        // finds index 0 and throws.
        if (find(name) != nullptr) throw std::logic_error("command '" + name + "' is registered twice");
        LengthBucket& bucket = buckets_[name.size()];
        if (bucket.count == 0) bucket.first = index;
        ++bucket.count;
    }
}

const commands::Command* CommandTable::find(std::string_view name) const {
    if (name.size() >= buckets_.size()) return nullptr;
    const LengthBucket& bucket = buckets_[name.size()];
    for (std::size_t index = bucket.first; index < bucket.first + bucket.count; ++index) {
        if (commands_[index].name == name) return &commands_[index];
    }
    return nullptr;
}

}  // namespace qm::app
