#include "shell/request_members.hpp"

#include "base/json_pull.hpp"
#include "base/member_names.hpp"

namespace qm::shell {
namespace {

// Reads the arguments object the reader stands on, noting where each member's value lies relative to the object's
// text; a name given twice is refused, as skipping the object would.
std::vector<ArgumentMember> read_argument_members(JsonPull& json, std::string_view text) {
    const std::size_t start = json.offset();
    std::vector<ArgumentMember> members;
    MemberNames names;
    json.begin_object();
    for (std::string name; json.next_member(name);) {
        if (!names.insert(name)) throw JsonPullError("duplicate member");
        const std::string_view value = json.skip_text();
        members.push_back(
            ArgumentMember{name, static_cast<std::size_t>(value.data() - text.data()) - start, value.size()});
    }
    return members;
}

}  // namespace

std::optional<std::string_view> RequestMembers::find(std::string_view name) const {
    for (const auto& [member, value] : members) {
        if (member == name) return value;
    }
    return std::nullopt;
}

std::optional<RequestMembers> read_request_members(std::string_view text, std::string_view arguments_key) {
    // The tree reader skips a byte order mark at the start.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    try {
        JsonPull json(text, /*refuse_duplicate_members=*/true);
        if (json.peek() != JsonKind::object) return std::nullopt;
        RequestMembers request;
        MemberNames names;
        json.begin_object();
        for (std::string name; json.next_member(name);) {
            if (!names.insert(name)) return std::nullopt;
            std::string_view value;
            if (name == arguments_key && json.peek() == JsonKind::object) {
                const std::size_t start = json.offset();
                request.argument_members = read_argument_members(json, text);
                value = text.substr(start, json.offset() - start);
            } else {
                value = json.skip_text();
            }
            request.members.emplace_back(name, value);
        }
        json.finish();
        return request;
    } catch (const JsonPullError&) {
        return std::nullopt;
    }
}

}  // namespace qm::shell
