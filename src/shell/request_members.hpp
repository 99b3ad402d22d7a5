#pragma once
// The members of a request object (a headless request line or a page message), read without building a tree: each
// member's name and its value's JSON text, in the order sent, and the members of its arguments object.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/invoke.hpp"

namespace qm::shell {

struct RequestMembers {
    std::vector<std::pair<std::string, std::string_view>> members;
    // The members of the arguments member when its value is an object, placed relative to that value's text: the
    // command reads each one from there without looking for them again.
    std::optional<std::vector<ArgumentMember>> argument_members;

    // The value text of the member, if it was sent.
    std::optional<std::string_view> find(std::string_view name) const;
};

// Nothing unless the text is one JSON object that parse_checked_json reads without a fault; the caller then reads
// it with parse_checked_json, which says what is wrong. The views point into `text`. `arguments_key` names the
// member that holds the arguments ("args" on a request line, "payload" in a page message).
std::optional<RequestMembers> read_request_members(std::string_view text, std::string_view arguments_key);

}  // namespace qm::shell
