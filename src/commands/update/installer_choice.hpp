#pragma once
// Which asset of a release is the installer, whether its name is safe to use as a file name, and how it is
// started.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/update/release_feed.hpp"

namespace qm::commands {

// The first asset whose lower-cased name ends with ".msi"; else the first ending with ".exe"; else none.
std::optional<GiteaAsset> choose_installer(const std::vector<GiteaAsset>& assets);

// The asset names in the feed's order, joined by ", ".
std::string asset_names(const std::vector<GiteaAsset>& assets);

// A name that stays inside the download folder: not empty, not "." or "..", without "/", "\", ":", NUL or
// control characters.
bool is_plain_file_name(std::string_view name);

// The name as a message shows it: each control character (NUL included) replaced by U+FFFD.
std::string printable_name(std::string_view name);

// The program and its arguments: "msiexec.exe /i PATH /passive /norestart" for an .msi, else the file itself.
std::vector<std::string> installer_command(const std::string& installer_path);

}  // namespace qm::commands
