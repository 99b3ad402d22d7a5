/*
 * Picks the installer among a release's assets and prepares its name and start command. The suffix
 * test lower-cases only the tail it compares, so every suffix passed to it must already be lower
 * case. The control test counts bytes below 0x20 and 0x7F as unprintable.
 */
#include "commands/update/installer_choice.hpp"

#include <algorithm>
#include <cctype>

namespace qm::commands {

namespace {

bool ends_with_ignoring_case(std::string_view text, std::string_view lower_suffix) {
    if (text.size() < lower_suffix.size()) return false;
    std::string tail(text.substr(text.size() - lower_suffix.size()));
    std::transform(tail.begin(), tail.end(), tail.begin(),
                   [](unsigned char character) { return static_cast<char>(std::tolower(character)); });
    return tail == lower_suffix;
}

bool is_control(char character) {
    const auto byte = static_cast<unsigned char>(character);
    return byte < 0x20 || byte == 0x7F;
}

}  // namespace

std::optional<GiteaAsset> choose_installer(const std::vector<GiteaAsset>& assets) {
    // ".msi" is tried over every asset before ".exe" is tried, so an .msi anywhere in the list
    // wins over an earlier .exe; for example, the assets "setup.exe" and "app.MSI" give "app.MSI".
    for (const std::string_view kind : {".msi", ".exe"}) {
        const auto found = std::find_if(assets.begin(), assets.end(), [kind](const GiteaAsset& asset) {
            return ends_with_ignoring_case(asset.name, kind);
        });
        if (found != assets.end()) return *found;
    }
    return std::nullopt;
}

std::string asset_names(const std::vector<GiteaAsset>& assets) {
    std::string names;
    for (const GiteaAsset& asset : assets) {
        if (!names.empty()) names += ", ";
        names += asset.name;
    }
    return names;
}

bool is_plain_file_name(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    return std::none_of(name.begin(), name.end(), [](char character) {
        return is_control(character) || character == '/' || character == '\\' || character == ':';
    });
}

std::string printable_name(std::string_view name) {
    std::string shown;
    for (const char character : name) {
        // Each byte is appended on its own, and bytes of 0x80 and above are not control bytes, so
        // multi-byte UTF-8 sequences pass through unchanged; only single control bytes are
        // replaced.
        shown += is_control(character) ? std::string_view("\uFFFD") : std::string_view(&character, 1);
    }
    return shown;
}

std::vector<std::string> installer_command(const std::string& installer_path) {
    if (ends_with_ignoring_case(installer_path, ".msi")) {
        return {"msiexec.exe", "/i", installer_path, "/passive", "/norestart"};
    }
    return {installer_path};
}

}  // namespace qm::commands
