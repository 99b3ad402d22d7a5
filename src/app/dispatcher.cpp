#include "app/dispatcher.hpp"

#include <asio/co_spawn.hpp>
#include <exception>
#include <string>

#include "shell/app_handle.hpp"
#include "base/argument_error.hpp"

namespace qm::app {
namespace {

using commands::CommandArguments;
using commands::CommandContext;

// The one place where a failure becomes the call's error text.
std::string failure_text(std::exception_ptr failure, const std::string& command) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "command '" + command + "' failed unexpectedly";
    }
}

void run_at_once(const commands::AtOnceRun& run, CommandContext& context, const CommandArguments& arguments,
                 Responder& responder) {
    Json result;
    try {
        result = run(context, arguments);
    } catch (...) {
        responder.reject(failure_text(std::current_exception(), context.command));
        return;
    }
    responder.resolve(result);
}

// How a task ended: its reply, or its error text.
struct TaskOutcome {
    bool ok = false;
    commands::Reply reply;
    std::string error;
};

void resolve(Responder& responder, const commands::Reply& reply) {
    if (const auto* text = std::get_if<JsonText>(&reply)) {
        responder.resolve_text(*text);
    } else {
        responder.resolve(std::get<Json>(reply));
    }
}

// Owns what the task needs for as long as it runs: the registration's run function, the context and the payload.
// The failure becomes its text on the task's own thread, so that no exception object crosses to the thread that
// answers.
asio::awaitable<TaskOutcome> run_task(commands::TaskRun run, CommandContext context, CommandArguments arguments) {
    try {
        // (Awaited into a variable of its own: g++ 12 mishandles a co_await inside a braced initialiser.)
        commands::Reply result = co_await run(context, arguments);
        co_return TaskOutcome{true, std::move(result), {}};
    } catch (...) {
        co_return TaskOutcome{false, {}, failure_text(std::current_exception(), context.command)};
    }
}

}  // namespace

Dispatcher::Dispatcher(std::vector<commands::Command> commands, std::shared_ptr<state::AppState> state,
                       asio::any_io_executor executor)
    : table_(std::move(commands)), state_(std::move(state)), executor_(std::move(executor)) {}

bool Dispatcher::invoke(InvokeRequest& request) {
    const commands::Command* command = table_.find(request.command);
    if (command == nullptr) return false;
    auto responder = std::move(request.responder);
    if (request.argument_fault) {
        responder->reject(
            invalid_args(request.argument_fault->key, command->name, request.argument_fault->reason));
        return true;
    }
    CommandContext context{command->name, std::move(request.app), state_};
    CommandArguments arguments(command->name, std::move(request.payload));

    if (const auto* run = std::get_if<commands::AtOnceRun>(&command->run)) {
        run_at_once(*run, context, arguments, *responder);
        return true;
    }
    asio::co_spawn(executor_,
                   run_task(std::get<commands::TaskRun>(command->run), std::move(context), std::move(arguments)),
                   [responder, name = command->name](std::exception_ptr failure, TaskOutcome outcome) {
                       if (failure) {
                           responder->reject(failure_text(failure, name));
                       } else if (outcome.ok) {
                           resolve(*responder, outcome.reply);
                       } else {
                           responder->reject(outcome.error);
                       }
                   });
    return true;
}

}  // namespace qm::app
