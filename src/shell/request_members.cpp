#include "shell/request_members.hpp"

#include "shell/json_pull.hpp"

namespace qm::shell {

std::optional<std::string_view> RequestMembers::find(std::string_view name) const {
    for (const auto& [member, value] : members) {
        if (member == name) return value;
    }
    return std::nullopt;
}

std::optional<RequestMembers> read_request_members(std::string_view text) {
    // The tree reader skips a byte order mark at the start.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    try {
        JsonPull json(text, /*refuse_duplicate_members=*/true);
        if (json.peek() != JsonKind::object) return std::nullopt;
        RequestMembers request;
        json.begin_object();
        for (std::string name; json.next_member(name);) {
            if (request.find(name)) return std::nullopt;
            const std::string_view value = json.skip_text();
            request.members.emplace_back(name, value);
        }
        json.finish();
        return request;
    } catch (const JsonPullError&) {
        return std::nullopt;
    }
}

}  // namespace qm::shell
