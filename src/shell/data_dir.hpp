#pragma once
// The per-user application data folder: $XDG_DATA_HOME (when absolute) or $HOME/.local/share, joined with the
// application identifier.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qm::shell {

using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;

// Throws ShellError("unknown path") when neither base folder is known.
std::filesystem::path app_data_dir(std::string_view identifier, const EnvironmentLookup& environment);
// The same with the process environment.
std::filesystem::path app_data_dir(std::string_view identifier);

}  // namespace qm::shell
