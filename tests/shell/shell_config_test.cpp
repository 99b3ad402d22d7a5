#include <gtest/gtest.h>

#include <fstream>

#include "shell/shell_context.hpp"
#include "shell/shell_error.hpp"

namespace qm::shell {
namespace {

Json read_json(const char* name) {
    std::ifstream in(std::string(QM_SHELL_CONFIG_DIR) + "/" + name);
    return Json::parse(in);
}

TEST(ShellConfig, ShippedConfiguration) {
    const auto context = context_from_json(read_json("config.json"), read_json("permissions.json"));
    EXPECT_EQ(context.config.product_name, "Quill Marden");
    EXPECT_EQ(context.config.version, "0.2.0");
    EXPECT_EQ(context.config.identifier, "com.vorlandindustries.quillmarden");
    EXPECT_EQ(context.config.dev_url, "http://localhost:5173/");
    EXPECT_NE(context.config.content_security_policy.find("script-src 'self'"), std::string::npos);
    ASSERT_EQ(context.config.windows.size(), 1u);
    const auto& window = context.main_window();
    EXPECT_EQ(window.label, "main");
    EXPECT_EQ(window.url, "index.html");
    EXPECT_EQ(window.title, "Quill Marden");
    EXPECT_EQ(window.width, 1240);
    EXPECT_EQ(window.height, 820);
    EXPECT_EQ(window.min_width, 940);
    EXPECT_EQ(window.min_height, 600);
    EXPECT_TRUE(window.center);
    EXPECT_FALSE(window.decorations);
    EXPECT_TRUE(window.transparent);
    EXPECT_TRUE(window.resizable);
    EXPECT_TRUE(window.visible);
    EXPECT_FALSE(window.zoom_hotkeys_enabled);

    EXPECT_EQ(context.package.name, "Quill Marden");
    EXPECT_EQ(context.package.version.major, 0u);
    EXPECT_EQ(context.package.version.minor, 2u);
    EXPECT_EQ(context.package.version.patch, 0u);
    EXPECT_EQ(context.package.version.text(), "0.2.0");
    EXPECT_EQ(context.package.authors, "QuillMarden");
    EXPECT_EQ(context.package.description, "Quill Marden - a desktop OPC UA client");
    EXPECT_EQ(context.package.package_name, "quillmarden");
}

TEST(ShellConfig, StrictPolicyWhenNoneIsConfigured) {
    auto config = read_json("config.json");
    config["app"].erase("security");
    const auto context = context_from_json(config, read_json("permissions.json"));
    EXPECT_STREQ(context.config.content_security_policy.c_str(), default_content_security_policy);
}

TEST(ShellConfig, Versions) {
    EXPECT_EQ(SemanticVersion::parse("10.20.30").text(), "10.20.30");
    for (const char* bad : {"", "1", "1.2", "1.2.3.4", "1.2.x", "1..3", "v1.2.3", "1.2.3-beta", "-1.2.3"}) {
        EXPECT_THROW(SemanticVersion::parse(bad), ShellError) << bad;
    }
}

TEST(ShellConfig, RejectsBrokenConfiguration) {
    const auto permissions = read_json("permissions.json");
    auto config = read_json("config.json");
    auto without_windows = config;
    without_windows["app"]["windows"] = Json::array();
    EXPECT_THROW(context_from_json(without_windows, permissions), ShellError);
    auto bad_size = config;
    bad_size["app"]["windows"][0]["width"] = -5;
    EXPECT_THROW(context_from_json(bad_size, permissions), ShellError);
    auto bad_type = config;
    bad_type["app"]["windows"][0]["title"] = 5;
    EXPECT_THROW(context_from_json(bad_type, permissions), ShellError);
    auto bad_identifier = config;
    bad_identifier["identifier"] = "../escape";
    EXPECT_THROW(context_from_json(bad_identifier, permissions), ShellError);
}

}  // namespace
}  // namespace qm::shell
