#pragma once
// One running command: its name, its arguments, the application handle and the shared state; and the types of
// command bodies with the registry they are entered in.
#include <asio/awaitable.hpp>
#include <functional>
#include <memory>
#include <string_view>

#include "commands/support/command_arguments.hpp"
#include "shell/app_handle.hpp"

namespace qm::state {
class AppState;
}

namespace qm::commands {

struct CommandCall {
    std::string_view command;
    CommandArguments arguments;
    std::shared_ptr<shell::AppHandle> app;
    std::shared_ptr<state::AppState> state;  // set for commands that receive the state
};

// A command that runs as a task on the worker pool; its failures are thrown (CommandError carries the exact text).
using TaskBody = std::function<asio::awaitable<Json>(CommandCall& call)>;
// A command answered at once on the calling thread.
using ImmediateBody = std::function<Json(CommandCall& call)>;

class CommandRegistry {
public:
    virtual ~CommandRegistry() = default;
    virtual void register_task(std::string_view name, TaskBody body) = 0;
    virtual void register_immediate(std::string_view name, ImmediateBody body) = 0;
};

}  // namespace qm::commands
