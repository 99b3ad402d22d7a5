#include <gtest/gtest.h>

#include <fstream>

#include "shell/permissions.hpp"
#include "shell/shell_error.hpp"

namespace qm::shell {
namespace {

PermissionSet shipped_permissions() {
    std::ifstream in(std::string(QM_SHELL_CONFIG_DIR) + "/permissions.json");
    return PermissionSet::from_json(Json::parse(in));
}

TEST(Permissions, ShippedSetGrantsOnlyWhatThePageUses) {
    const auto set = shipped_permissions();
    for (const char* key :
         {"plugin:window|minimize", "plugin:window|toggle_maximize", "plugin:window|close",
          "plugin:window|is_maximized", "plugin:window|start_dragging", "plugin:window|internal_toggle_maximize",
          "plugin:webview|set_webview_zoom", "plugin:event|listen", "plugin:event|unlisten"}) {
        EXPECT_EQ(set.check(key, "main", true), std::nullopt) << key;
    }
    EXPECT_EQ(set.size(), 9u);
}

TEST(Permissions, RefusalsCarryTheKey) {
    const auto set = shipped_permissions();
    EXPECT_EQ(set.check("plugin:clipboard-manager|write_text", "main", true),
              "Command plugin:clipboard-manager|write_text not allowed by ACL");
    EXPECT_EQ(set.check("plugin:window|set_title", "main", true), "Command plugin:window|set_title not allowed by ACL");
    // Plain names only: no prefix, case or pattern matching.
    EXPECT_NE(set.check("plugin:window|close ", "main", true), std::nullopt);
    EXPECT_NE(set.check("plugin:Window|close", "main", true), std::nullopt);
    EXPECT_NE(set.check("plugin:window|*", "main", true), std::nullopt);
}

TEST(Permissions, GrantIsBoundToWindowAndLocalContext) {
    const auto set = shipped_permissions();
    EXPECT_EQ(set.check("plugin:window|close", "second", true), "Command plugin:window|close not allowed by ACL");
    EXPECT_EQ(set.check("plugin:window|close", "Main", true), "Command plugin:window|close not allowed by ACL");
    EXPECT_EQ(set.check("plugin:window|close", "*", true), "Command plugin:window|close not allowed by ACL");
    EXPECT_EQ(set.check("plugin:window|close", "main", false), "Command plugin:window|close not allowed by ACL");
}

TEST(Permissions, RejectsMalformedDocuments) {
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
