#pragma once
// Events of which only the latest counts, such as the current value of one source: on its way out, a waiting
// event of that name is replaced by a newer one whose key members hold the same values.
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"

namespace qm {

struct ReplaceableEvent {
    std::string name;
    std::vector<std::string> key_members;  // members of the payload object that name the source
};

// The key under which the event replaces a waiting one; nothing when no rule names the event or its payload lacks
// a key member, and such an event is never replaced.
std::optional<std::string> replacement_key(const std::vector<ReplaceableEvent>& rules, const std::string& event,
                                           const Json& payload);

// True when one of the rules names the event: only then does a key given with its text count.
bool is_replaceable(const std::vector<ReplaceableEvent>& rules, const std::string& event);

}  // namespace qm
