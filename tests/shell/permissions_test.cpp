/*
 * Checks the PermissionSet built from the shipped permissions.json. It grants exactly the
 * document's commands and refuses others with a fixed message naming the command. A grant holds
 * only for its exact window name and a local context, and malformed documents throw ShellError.
 */
#include <gtest/gtest.h>

#include "shell/permissions.hpp"
#include "shell/shell_error.hpp"
#include "shipped_documents.hpp"

namespace qm::shell {
namespace {

// Reloads the shipped document on each call, so every test starts from a fresh set.
PermissionSet shipped_permissions() { return PermissionSet::from_json(shipped_document("permissions.json")); }

TEST(Permissions, ShippedSetGrantsExactlyTheDocumentsCommands) {
    expect_permissions_hold_document(shipped_permissions(), shipped_document("permissions.json"));
}

TEST(Permissions, RefusalsCarryTheKey) {
    const auto set = shipped_permissions();
    EXPECT_EQ(set.check("plugin:clipboard-manager|write_text", "main", true),
              "Command plugin:clipboard-manager|write_text not allowed by ACL");
    EXPECT_EQ(set.check("plugin:window|set_title", "main", true), "Command plugin:window|set_title not allowed by ACL");
    // Plain names only: no prefix, case or pattern matching.
    EXPECT_NE(set.check("plugin:window|close ", "main", true), std::nullopt);
    // Case counts: a capitalised plugin name is a different command.
    EXPECT_NE(set.check("plugin:Window|close", "main", true), std::nullopt);
    EXPECT_NE(set.check("plugin:window|*", "main", true), std::nullopt);
}

TEST(Permissions, GrantIsBoundToWindowAndLocalContext) {
    const auto set = shipped_permissions();
    // Windows match by exact name: another window, different case, or "*" are each refused.
    EXPECT_EQ(set.check("plugin:window|close", "second", true), "Command plugin:window|close not allowed by ACL");
    EXPECT_EQ(set.check("plugin:window|close", "Main", true), "Command plugin:window|close not allowed by ACL");
    EXPECT_EQ(set.check("plugin:window|close", "*", true), "Command plugin:window|close not allowed by ACL");
    // The third argument false, a context that is not local, refuses even the main window.
    EXPECT_EQ(set.check("plugin:window|close", "main", false), "Command plugin:window|close not allowed by ACL");
}

TEST(Permissions, RejectsMalformedDocuments) {
    // Documents with one fault each: not an object, grants not a list, a grant missing commands or
    // windows, a non-string window, a bare command name, or an unknown context.
    const char* documents[] = {
        R"([])",
        R"({"grants": {}})",
        R"({"grants": [{"windows": ["main"]}]})",
        R"({"grants": [{"commands": ["plugin:window|close"]}]})",
        R"({"grants": [{"windows": [1], "commands": ["plugin:window|close"]}]})",
        R"({"grants": [{"windows": ["main"], "commands": ["close"]}]})",
        R"({"grants": [{"context": "elsewhere", "windows": ["main"], "commands": ["plugin:window|close"]}]})",
    };
    for (const char* text : documents) EXPECT_THROW(PermissionSet::from_json(Json::parse(text)), ShellError) << text;
}

}  // namespace
}  // namespace qm::shell
