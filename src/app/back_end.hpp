#pragma once
// The back end as both front doors (the window program and the headless runner) use it: the dispatcher with
// every command registered, the state slot, and the setup step.
#include <memory>

#include "app/dispatcher.hpp"
#include "app/state_slot.hpp"
#include "app/url_opener.hpp"
#include "shell/app_handle.hpp"

namespace qm::app {

struct BackEnd {
    std::shared_ptr<StateSlot> state = std::make_shared<StateSlot>();
    std::shared_ptr<UrlOpener> url_opener;
    std::shared_ptr<Dispatcher> dispatcher;
};

std::shared_ptr<BackEnd> make_back_end(std::shared_ptr<UrlOpener> url_opener);

// The setup step: prepares the data folder and the database and registers the shared state. Throws with the
// text that follows "Failed to setup app: ".
void run_setup_step(shell::AppHandle& app, BackEnd& back_end);

}  // namespace qm::app
