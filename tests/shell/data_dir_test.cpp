/*
 * Tests `app_data_dir`, which builds the application's data folder from an injected environment
 * lookup instead of the process environment. An absolute XDG_DATA_HOME is the base. A missing,
 * empty or relative one falls back to HOME/.local/share. Without an absolute HOME, the call throws
 * a ShellError reading "unknown path".
 */
#include <gtest/gtest.h>

#include <map>

#include "shell/data_dir.hpp"
#include "shell/shell_error.hpp"

namespace qm::shell {
namespace {

// Wraps a fixed map as an EnvironmentLookup; a name missing from the map reads as unset (nullopt).
EnvironmentLookup environment(std::map<std::string, std::string> values) {
    return [values = std::move(values)](const char* name) -> std::optional<std::string> {
        const auto it = values.find(name);
        if (it == values.end()) return std::nullopt;
        return it->second;
    };
}

TEST(DataDir, PrefersAbsoluteXdgDataHome) {
    EXPECT_EQ(app_data_dir("com.example.app", environment({{"XDG_DATA_HOME", "/data"}, {"HOME", "/home/u"}})),
              "/data/com.example.app");
}

TEST(DataDir, FallsBackToHome) {
    const std::map<std::string, std::string> cases[] = {
        {{"HOME", "/home/u"}},
        {{"XDG_DATA_HOME", "relative/data"}, {"HOME", "/home/u"}},
        {{"XDG_DATA_HOME", ""}, {"HOME", "/home/u"}},
    };
    for (const auto& values : cases) {
        EXPECT_EQ(app_data_dir("com.example.app", environment(values)), "/home/u/.local/share/com.example.app");
    }
}

TEST(DataDir, UnknownWithoutBaseFolder) {
    const std::map<std::string, std::string> cases[] = {
        {},
        {{"XDG_DATA_HOME", "relative"}},
        {{"HOME", ""}},
        {{"HOME", "relative/home"}},
    };
    for (const auto& values : cases) {
        try {
            app_data_dir("com.example.app", environment(values));
            ADD_FAILURE() << "expected unknown path";
        } catch (const ShellError& error) {
            EXPECT_STREQ(error.what(), "unknown path");
        }
    }
}

}  // namespace
}  // namespace qm::shell
