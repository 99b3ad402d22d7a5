/*
 * Gathers the application's commands and the areas' commands, then builds the dispatcher from
 * them, the state that storage loads and the task runtime's executor. The data folder comes from
 * the application handle unless asking for it throws.
 */
#include "app/back_end.hpp"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <optional>

#include "app/app_commands.hpp"
#include "commands/area_commands.hpp"
#include "state/task_runtime.hpp"
#include "storage/setup.hpp"

namespace qm::app {

std::vector<commands::Command> every_command(std::shared_ptr<UrlOpener> url_opener) {
    std::vector<commands::Command> commands = app_commands(std::move(url_opener));
    std::vector<commands::Command> areas = commands::area_commands();
    // Area commands follow the application's own, and a repeated name makes the dispatcher's table
    // throw.
    std::move(areas.begin(), areas.end(), std::back_inserter(commands));
    return commands;
}

std::unique_ptr<Dispatcher> run_setup_step(shell::AppHandle& app, std::shared_ptr<UrlOpener> url_opener) {
    std::optional<std::filesystem::path> data_dir;
    try {
        data_dir = app.app_data_dir();
    } catch (const std::exception&) {
        // No base folder known: storage falls back to its private folder.
    }
    return std::make_unique<Dispatcher>(every_command(std::move(url_opener)), storage::setup_app_state(data_dir),
                                        state::TaskRuntime::instance().executor());
}

}  // namespace qm::app
