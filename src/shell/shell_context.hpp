#pragma once
// The compiled-in shell context: configuration, package information, icon, assets and permissions.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "shell/asset_table.hpp"
#include "shell/permissions.hpp"

namespace qm::shell {

struct SemanticVersion {
    unsigned major = 0;
    unsigned minor = 0;
    unsigned patch = 0;
    std::string text() const;  // "major.minor.patch"
    // "1.2.3"; throws ShellError for anything else.
    static SemanticVersion parse(const std::string& text);
};

struct PackageInfo {
    std::string name;         // "Quill Marden"
    SemanticVersion version;  // 0.2.0
    std::string authors;
    std::string description;
    std::string package_name;
};

struct WindowConfig {
    std::string label;  // "main"
    std::string url;    // "index.html"
    std::string title;
    int width = 800;
    int height = 600;
    std::optional<int> min_width;
    std::optional<int> min_height;
    bool center = false;
    bool decorations = true;
    bool transparent = false;
    bool resizable = true;
    bool visible = true;
    bool focus = true;
    bool maximized = false;
    bool fullscreen = false;
    bool zoom_hotkeys_enabled = false;
};

// Self only: no inline scripts or style elements, no frames, no plug-ins, no remote connections.
inline constexpr const char* default_content_security_policy =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; font-src 'self' data:; "
    "connect-src 'self'; frame-src 'none'; object-src 'none'; base-uri 'none'; form-action 'none'";

struct ShellConfig {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::vector<WindowConfig> windows;
    std::string dev_url;  // development server, unused by the released program
    // Sent with every embedded asset; the strict default when the configuration names none.
    std::string content_security_policy;
};

struct ShellContext {
    ShellConfig config;
    PackageInfo package;
    std::vector<std::uint8_t> icon_rgba;  // 32 x 32, RGBA rows top to bottom
    AssetTable assets;
    PermissionSet permissions;

    // The main window's configuration (the first window); throws ShellError when there is none.
    const WindowConfig& main_window() const;
};

// Builds the configuration, package information and permission set from the shell's JSON documents
// (ui/shell/config.json and permissions.json); throws ShellError when a document is malformed.
ShellContext context_from_json(const Json& config, const Json& permissions);

}  // namespace qm::shell
