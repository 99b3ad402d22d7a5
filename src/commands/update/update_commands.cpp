/*
 * Registers the two update commands as tasks. One asks the feed and returns the JSON answer. The
 * other finds a temporary folder, builds the install place with a system launcher, runs the
 * install, and returns an empty Json when it completes.
 */
#include "commands/update/update_commands.hpp"

#include <filesystem>
#include <system_error>

#include "commands/update/update_check.hpp"
#include "commands/update/update_install.hpp"

namespace qm::commands {

namespace {

asio::awaitable<Json> check_for_updates_body(CommandContext& context, const NoArguments&) {
    std::string current_version = context.app->identity().version;
    UpdateServer server = release_server();
    const UpdateInfo info = co_await check_for_updates(std::move(current_version), std::move(server));
    co_return update_info_json(info);
}

asio::awaitable<Json> install_update_body(CommandContext& context, const NoArguments&) {
    std::error_code no_folder;
    // The error_code overload reports a missing temporary folder instead of throwing, so the
    // failure can become a CommandError with its own message.
    std::filesystem::path temporary_folder = std::filesystem::temp_directory_path(no_folder);
    if (no_folder) throw CommandError("could not prepare a download folder: " + no_folder.message());
    InstallPlace place{release_server(), std::move(temporary_folder), system_installer_launcher()};
    co_await install_update(context.app, std::move(place));
    co_return Json();
}

}  // namespace

std::vector<Command> update_commands() {
    return {
        run_as_task<NoArguments>("check_for_updates", check_for_updates_body),
        run_as_task<NoArguments>("install_update", install_update_body),
    };
}

}  // namespace qm::commands
