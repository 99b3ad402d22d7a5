#pragma once
// What every command body receives besides its arguments: its own name, the application handle and the shared
// state. Both handles are always set: the dispatcher is only built once the setup step has made the state.
#include <memory>
#include <string>

#include "base/app_handle.hpp"

namespace qm::state {
class AppState;
}

namespace qm::commands {

struct CommandContext {
    std::string command;
    std::shared_ptr<AppHandle> app;
    std::shared_ptr<state::AppState> state;
};

}  // namespace qm::commands
