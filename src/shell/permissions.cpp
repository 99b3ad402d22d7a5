/*
 * Keeps the grants for each command key and decides whether a call from a given window and context
 * may pass. from_json checks every grant and files it under each of its command keys, so one key
 * can gather several grants. check lets the call pass when any one of them matches.
 */
#include "shell/permissions.hpp"

#include <algorithm>

#include "shell/shell_error.hpp"

namespace qm::shell {

void PermissionSet::grant(const std::string& key, CommandGrant grant) { grants_[key].push_back(std::move(grant)); }

bool PermissionSet::contains(std::string_view key) const { return grants_.find(key) != grants_.end(); }

std::optional<std::string> PermissionSet::check(std::string_view key, std::string_view window_label, bool local) const {
    const auto it = grants_.find(key);
    if (it != grants_.end()) {
        for (const auto& grant : it->second) {
            // A local grant passes only local calls, while a remote grant passes both kinds. For
            // example, local=false and grant.local=false give true.
            const bool context_ok = local || !grant.local;
            // Labels match only by exact equality, so "main*" grants just a window labelled
            // exactly that.
            const bool window_ok =
                std::find(grant.windows.begin(), grant.windows.end(), window_label) != grant.windows.end();
            if (context_ok && window_ok) return std::nullopt;
        }
    }
    // An unknown key and a key whose grants all fail get the same refusal.
    return "Command " + std::string(key) + " not allowed by ACL";
}

PermissionSet PermissionSet::from_json(const Json& document) {
    const auto fail = [](const std::string& what) { throw ShellError("invalid permission set: " + what); };
    if (!document.is_object() || !document.contains("grants") || !document["grants"].is_array()) {
        fail("expected an object with a \"grants\" list");
    }
    PermissionSet set;
    for (const auto& entry : document["grants"]) {
        if (!entry.is_object()) fail("a grant is not an object");
        CommandGrant grant;
        // A grant without "context" counts as local.
        const auto context = entry.value("context", std::string("local"));
        if (context != "local" && context != "remote") fail("unknown context \"" + context + "\"");
        grant.local = context == "local";
        if (!entry.contains("windows") || !entry["windows"].is_array()) fail("a grant has no \"windows\" list");
        for (const auto& window : entry["windows"]) {
            if (!window.is_string()) fail("a window pattern is not a text");
            grant.windows.push_back(window.get<std::string>());
        }
        if (!entry.contains("commands") || !entry["commands"].is_array()) fail("a grant has no \"commands\" list");
        for (const auto& command : entry["commands"]) {
            if (!command.is_string()) fail("a command key is not a text");
            const auto key = command.get<std::string>();
            // The key only has to start with "plugin:" and contain a '|' somewhere. Nothing else
            // about its shape is checked.
            if (key.rfind("plugin:", 0) != 0 || key.find('|') == std::string::npos) {
                fail("command key \"" + key + "\" is not of the form plugin:group|command");
            }
            set.grant(key, grant);
        }
    }
    return set;
}

}  // namespace qm::shell
