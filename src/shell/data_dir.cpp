/*
 * Finds the per-user data folder by checking the base folders in order, with the environment
 * passed in so it can be replaced.
 */
#include "shell/data_dir.hpp"

#include <cstdlib>

#include "shell/shell_error.hpp"

namespace qm::shell {

std::filesystem::path app_data_dir(std::string_view identifier, const EnvironmentLookup& environment) {
    // A relative or empty XDG_DATA_HOME is ignored and HOME is tried next.
    if (const auto xdg = environment("XDG_DATA_HOME"); xdg && !xdg->empty() && xdg->front() == '/') {
        return std::filesystem::path(*xdg) / identifier;
    }
    if (const auto home = environment("HOME"); home && !home->empty() && home->front() == '/') {
        // HOME=/home/u with identifier "x" gives /home/u/.local/share/x.
        return std::filesystem::path(*home) / ".local" / "share" / identifier;
    }
    throw ShellError("unknown path");
}

std::filesystem::path app_data_dir(std::string_view identifier) {
    return app_data_dir(identifier, [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        // An unset variable becomes nullopt; one that is set but empty is rejected by the checks
        // above.
        if (value == nullptr) return std::nullopt;
        return std::string(value);
    });
}

}  // namespace qm::shell
