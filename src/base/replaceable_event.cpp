#include "base/replaceable_event.hpp"

namespace qm {

std::optional<std::string> replacement_key(const std::vector<ReplaceableEvent>& rules, const std::string& event,
                                           const Json& payload) {
    for (const auto& rule : rules) {
        if (rule.name != event) continue;
        if (!payload.is_object()) return std::nullopt;
        // The name and the members' JSON texts, one a line: a JSON text holds no raw line break, so two different
        // sets of values never make the same key.
        std::string key = event;
        for (const auto& member : rule.key_members) {
            const auto found = payload.find(member);
            if (found == payload.end()) return std::nullopt;
            key += '\n';
            key += to_json_text(*found);
        }
        return key;
    }
    return std::nullopt;
}

bool is_replaceable(const std::vector<ReplaceableEvent>& rules, const std::string& event) {
    for (const auto& rule : rules) {
        if (rule.name == event) return true;
    }
    return false;
}

}  // namespace qm
