/*
 * Builds a ShellContext from the shipped config.json and permissions.json with context_from_json
 * and compares it with the documents through the checks in shipped_documents. A copy with every
 * value changed proves that each member is read and not defaulted. The remaining tests cover the
 * default content security policy when none is configured, strict SemanticVersion parsing, and
 * configurations that must be refused with ShellError.
 */
#include <gtest/gtest.h>

#include "shell/shell_context.hpp"
#include "shell/shell_error.hpp"
#include "shipped_documents.hpp"

namespace qm::shell {
namespace {

Json read_json(const char* name) { return shipped_document(name); }

TEST(ShellConfig, ShippedConfiguration) {
    const auto config = read_json("config.json");
    const auto permissions = read_json("permissions.json");
    const auto context = context_from_json(config, permissions);
    expect_context_holds_configuration(context, config);
    expect_permissions_hold_document(context.permissions, permissions);
    // The shipped policy itself stays strict.
    EXPECT_NE(context.config.content_security_policy.find("script-src 'self'"), std::string::npos);
}

// Every value of the document changed (texts extended, numbers raised, flags flipped): members whose shipped
// value equals the shell's default must still be read.
Json changed_everywhere(const Json& value, const std::string& key = "") {
    // Each member's name is passed down, and array elements inherit their array's name, so the
    // "version" rule also applies inside arrays named that way.
    if (value.is_object()) {
        Json changed = Json::object();
        for (const auto& [member, inner] : value.items()) changed[member] = changed_everywhere(inner, member);
        return changed;
    }
    if (value.is_array()) {
        Json changed = Json::array();
        for (const auto& inner : value) changed.push_back(changed_everywhere(inner, key));
        return changed;
    }
    if (value.is_boolean()) return !value.get<bool>();
    // Raising integers by one also changes sizes such as width while keeping them positive.
    if (value.is_number_integer()) return value.get<int>() + 1;
    // "1.2.3" becomes "11.2.3", which still parses. A "-changed" suffix would be refused, since
    // the Versions test rejects "1.2.3-beta".
    if (value.is_string() && key == "version") return "1" + value.get<std::string>();  // still "major.minor.patch"
    if (value.is_string()) return value.get<std::string>() + "-changed";
    // Nulls and non-integer numbers come back unchanged.
    return value;
}

TEST(ShellConfig, ReadsEveryMemberAsWritten) {
    // A member the shell filled from its own default would now differ from the changed document
    // and fail the check.
    const auto config = changed_everywhere(read_json("config.json"));
    const auto context = context_from_json(config, read_json("permissions.json"));
    expect_context_holds_configuration(context, config);
}

TEST(ShellConfig, StrictPolicyWhenNoneIsConfigured) {
    auto config = read_json("config.json");
    // Removing "security" also removes its "csp" member, so the context must fall back to
    // default_content_security_policy.
    config["app"].erase("security");
    const auto context = context_from_json(config, read_json("permissions.json"));
    EXPECT_STREQ(context.config.content_security_policy.c_str(), default_content_security_policy);
}

TEST(ShellConfig, Versions) {
    EXPECT_EQ(SemanticVersion::parse("10.20.30").text(), "10.20.30");
    // A version needs exactly three dot-separated plain numbers; prefixes, suffixes, signs and
    // empty parts all throw.
    for (const char* bad : {"", "1", "1.2", "1.2.3.4", "1.2.x", "1..3", "v1.2.3", "1.2.3-beta", "-1.2.3"}) {
        EXPECT_THROW(SemanticVersion::parse(bad), ShellError) << bad;
    }
}

TEST(ShellConfig, RejectsBrokenConfiguration) {
    const auto permissions = read_json("permissions.json");
    auto config = read_json("config.json");
    auto without_windows = config;
    // A configuration with no windows is refused.
    without_windows["app"]["windows"] = Json::array();
    EXPECT_THROW(context_from_json(without_windows, permissions), ShellError);
    auto bad_size = config;
    // A negative window size is refused.
    bad_size["app"]["windows"][0]["width"] = -5;
    EXPECT_THROW(context_from_json(bad_size, permissions), ShellError);
    auto bad_type = config;
    // A title that is a number instead of text is refused.
    bad_type["app"]["windows"][0]["title"] = 5;
    EXPECT_THROW(context_from_json(bad_type, permissions), ShellError);
    auto bad_identifier = config;
    // An identifier containing path separators and ".." is refused.
    bad_identifier["identifier"] = "../escape";
    EXPECT_THROW(context_from_json(bad_identifier, permissions), ShellError);
}

}  // namespace
}  // namespace qm::shell
