/*
 * Reads the shell's shipped JSON documents and compares them with what the shell built from them.
 * Window members go through a table that pairs each member name with a function giving the shell's
 * value for it as Json. That table drives two checks: every listed member must be present and
 * equal in the document, and every document member must appear in the table. Permissions are
 * checked by walking each grant's commands and windows against PermissionSet::check, and by
 * comparing the set's size with the number of distinct commands.
 */
#include "shipped_documents.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace qm::shell {
namespace {

// Each member of a window in the configuration document and the value the shell keeps for it.
struct WindowMember {
    const char* key;
    // Converts the window field that the shell keeps into Json, so that it can be compared
    // directly with the document value.
    Json (*kept)(const WindowConfig& window);
};

// An absent optional becomes Json null, so a document with null for minWidth or minHeight matches
// a window without one.
Json optional_size(const std::optional<int>& size) { return size ? Json(*size) : Json(); }

const WindowMember window_members[] = {
    {"label", [](const WindowConfig& w) { return Json(w.label); }},
    {"url", [](const WindowConfig& w) { return Json(w.url); }},
    {"title", [](const WindowConfig& w) { return Json(w.title); }},
    {"width", [](const WindowConfig& w) { return Json(w.width); }},
    {"height", [](const WindowConfig& w) { return Json(w.height); }},
    {"minWidth", [](const WindowConfig& w) { return optional_size(w.min_width); }},
    {"minHeight", [](const WindowConfig& w) { return optional_size(w.min_height); }},
    {"center", [](const WindowConfig& w) { return Json(w.center); }},
    {"decorations", [](const WindowConfig& w) { return Json(w.decorations); }},
    {"transparent", [](const WindowConfig& w) { return Json(w.transparent); }},
    {"resizable", [](const WindowConfig& w) { return Json(w.resizable); }},
    {"visible", [](const WindowConfig& w) { return Json(w.visible); }},
    {"focus", [](const WindowConfig& w) { return Json(w.focus); }},
    {"maximized", [](const WindowConfig& w) { return Json(w.maximized); }},
    {"fullscreen", [](const WindowConfig& w) { return Json(w.fullscreen); }},
    {"zoomHotkeysEnabled", [](const WindowConfig& w) { return Json(w.zoom_hotkeys_enabled); }},
};

void expect_window_holds(const WindowConfig& window, const Json& document) {
    for (const auto& member : window_members) {
        // ASSERT returns from this helper at the first missing member, so the comparison below
        // never reads an absent member.
        ASSERT_TRUE(document.contains(member.key)) << "the window in the document has no " << member.key;
        EXPECT_EQ(member.kept(window), document[member.key]) << member.key;
    }
    // The reverse check: any document member not named in window_members is reported as not read.
    for (const auto& [key, value] : document.items()) {
        const bool read = std::any_of(std::begin(window_members), std::end(window_members),
                                      [&key](const WindowMember& member) { return key == member.key; });
        EXPECT_TRUE(read) << "the shell does not read the window member " << key;
    }
}

}  // namespace

Json shipped_document(const char* name) {
    // The directory comes from QM_SHELL_CONFIG_DIR, and the name is appended after a slash.
    std::ifstream in(std::string(QM_SHELL_CONFIG_DIR) + "/" + name);
    return Json::parse(in);
}

void expect_context_holds_configuration(const ShellContext& context, const Json& config) {
    const auto& shell = context.config;
    EXPECT_EQ(shell.product_name, config.at("productName"));
    EXPECT_EQ(shell.version, config.at("version"));
    EXPECT_EQ(shell.identifier, config.at("identifier"));
    EXPECT_EQ(shell.dev_url, config.at("build").at("devUrl"));
    EXPECT_EQ(shell.content_security_policy, config.at("app").at("security").at("csp"));
    const Json& windows = config.at("app").at("windows");
    // Sizes are asserted first so that windows[i] and shell.windows[i] below stay in range.
    ASSERT_EQ(shell.windows.size(), windows.size());
    for (std::size_t i = 0; i < windows.size(); ++i) {
        // Failures inside the loop are tagged with the window's index.
        SCOPED_TRACE("window " + std::to_string(i));
        expect_window_holds(shell.windows[i], windows[i]);
    }

    const Json& package = config.at("package");
    // The package takes its name from productName and its version from the top-level version, not
    // from members of "package".
    EXPECT_EQ(context.package.name, config.at("productName"));
    EXPECT_EQ(context.package.version.text(), config.at("version"));
    EXPECT_EQ(context.package.authors, package.at("authors"));
    EXPECT_EQ(context.package.description, package.at("description"));
    EXPECT_EQ(context.package.package_name, package.at("packageName"));
}

void expect_permissions_hold_document(const PermissionSet& set, const Json& permissions) {
    std::set<std::string> keys;
    for (const auto& grant : permissions.at("grants")) {
        // A grant without a "context" member counts as local.
        const bool local_only = grant.value("context", std::string("local")) == "local";
        for (const auto& command : grant.at("commands")) {
            const auto key = command.get<std::string>();
            keys.insert(key);
            for (const auto& window : grant.at("windows")) {
                const auto label = window.get<std::string>();
                // check returns nullopt when the command is allowed. With the third argument true,
                // every listed command must be allowed for every listed window.
                EXPECT_EQ(set.check(key, label, true), std::nullopt) << key << " for " << label;
                if (local_only) {
                    // A local-only grant must give a refusal when the third argument is false.
                    EXPECT_NE(set.check(key, label, false), std::nullopt) << key << " for a remote page of " << label;
                }
            }
        }
    }
    ASSERT_FALSE(keys.empty());
    // The std::set counts a command granted in several grants only once, so the set must hold
    // exactly the distinct commands.
    EXPECT_EQ(set.size(), keys.size());
}

}  // namespace qm::shell
