#pragma once
// The shell's JSON documents as the repository ships them (ui/shell/config.json and permissions.json), and
// checks that what the shell built from them holds what they say.
#include "base/json.hpp"
#include "shell/permissions.hpp"
#include "shell/shell_context.hpp"

namespace qm::shell {

// The named document of ui/shell, read from the source tree.
Json shipped_document(const char* name);

// Adds a test failure for every member of the configuration document that the context does not hold as written,
// and for every member of a window that the shell does not read.
void expect_context_holds_configuration(const ShellContext& context, const Json& config);

// Adds a test failure unless the set grants exactly the document's commands, each to its windows and context.
void expect_permissions_hold_document(const PermissionSet& set, const Json& permissions);

}  // namespace qm::shell
