#pragma once
// The commands by name, derived from the registrations at start-up. A requested name is looked up by its length
// in bytes first, then compared byte for byte with the names of that length: no prefix, suffix or case-folded
// match is ever accepted.
#include <cstddef>
#include <string_view>
#include <vector>

#include "commands/support/command.hpp"

namespace qm::app {

class CommandTable {
public:
    // Throws std::logic_error("command '{}' is registered twice") when two registrations share a name.
    explicit CommandTable(std::vector<commands::Command> commands);

    // The command of exactly this name, or nullptr.
    const commands::Command* find(std::string_view name) const;

private:
    // For each name length, where its commands start in commands_ and how many there are.
    struct LengthBucket {
        std::size_t first = 0;
        std::size_t count = 0;
    };

    std::vector<commands::Command> commands_;  // ordered by name length
    std::vector<LengthBucket> buckets_;        // indexed by name length
};

}  // namespace qm::app
