#pragma once
// One running command: its arguments, the application handle and the shared state, and the body types.
#include <asio/awaitable.hpp>
#include <functional>
#include <memory>

#include "app/command_arguments.hpp"
#include "app/command_table.hpp"
#include "shell/app_handle.hpp"

namespace qm::state {
class AppState;
}

namespace qm::app {

struct CommandCall {
    const CommandSpec& spec;
    CommandArguments arguments;
    std::shared_ptr<shell::AppHandle> app;
    std::shared_ptr<state::AppState> state;  // set for commands that receive the state
};

using TaskBody = std::function<asio::awaitable<Json>(CommandCall& call)>;
using ImmediateBody = std::function<Json(CommandCall& call)>;

}  // namespace qm::app
