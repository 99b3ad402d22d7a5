#pragma once
// The back end as both front doors (the window program and the headless runner) use it: every registered
// command, and the setup step that builds the dispatcher around the shared state.
#include <memory>
#include <vector>

#include "app/dispatcher.hpp"
#include "app/url_opener.hpp"
#include "shell/app_handle.hpp"

namespace qm::app {

// The application's own commands and those of every area.
std::vector<commands::Command> every_command(std::shared_ptr<UrlOpener> url_opener);

// The setup step: prepares the data folder and the database, loads the shared state and builds the dispatcher
// that hands it to every command. Page calls reach the dispatcher only after this step: the shell dispatches
// them from its main loop, which starts after the setup step, and the headless runner reads its first line
// after it. Throws with the text that follows "Failed to setup app: ".
std::unique_ptr<Dispatcher> run_setup_step(shell::AppHandle& app, std::shared_ptr<UrlOpener> url_opener);

}  // namespace qm::app
