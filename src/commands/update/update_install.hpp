#pragma once
// install_update: downloads the newest release's installer into a private folder with "update-progress"
// events, starts it only when it matches the SHA-256 digest and the size the release gives (an installer with
// neither is not downloaded) and ends the program. A failure at any step is thrown as CommandError with its text;
// the events already sent stay sent and the folder is left as it is, except that a download which does not match
// the release is removed.
#include <asio/awaitable.hpp>
#include <filesystem>
#include <memory>

#include "base/app_handle.hpp"
#include "commands/update/installer_launcher.hpp"
#include "commands/update/update_server.hpp"

namespace qm::commands {

struct InstallPlace {
    UpdateServer server;
    std::filesystem::path temporary_folder;  // the download folder is made below it
    std::shared_ptr<InstallerLauncher> launcher;
};

// Ends the program through `app` with exit code 0 once the installer has started. Only one install runs at a
// time: a second call meanwhile fails with "an update is already being installed".
asio::awaitable<void> install_update(std::shared_ptr<AppHandle> app, InstallPlace place);

}  // namespace qm::commands
