#pragma once
// The shell commands the page may call: command key ("plugin:window|close") -> the windows it is granted to.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"

namespace qm::shell {

struct CommandGrant {
    bool local = true;                 // granted to the app's own page only
    std::vector<std::string> windows;  // window labels, compared as plain names
};

class PermissionSet {
public:
    void grant(const std::string& key, CommandGrant grant);
    bool contains(std::string_view key) const;
    std::size_t size() const { return grants_.size(); }

    // Empty when the call may pass, else the refusal text "Command {key} not allowed by ACL".
    std::optional<std::string> check(std::string_view key, std::string_view window_label, bool local) const;

    // {"grants":[{"context":"local","windows":["main"],"commands":["plugin:window|close", ...]}, ...]}
    // Throws ShellError on a malformed document.
    static PermissionSet from_json(const Json& document);

private:
    std::map<std::string, std::vector<CommandGrant>, std::less<>> grants_;
};

}  // namespace qm::shell
