#include "app/dispatcher.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "commands/support/command_error.hpp"

namespace qm::app {

using commands::CommandError;

namespace {

void answer_failure(shell::Responder& responder, std::exception_ptr failure, std::string_view command) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        responder.reject(error.what());
    } catch (...) {
        responder.reject("command '" + std::string(command) + "' failed unexpectedly");
    }
}

CommandCall make_call(const CommandSpec& spec, shell::InvokeRequest& request, const StateSlot& slot) {
    CommandCall call{spec.name, commands::CommandArguments(request.command, std::move(request.payload)),
                     std::move(request.app), nullptr};
    if (spec.needs_state) call.state = slot.get();
    return call;
}

void check_state(const CommandSpec& spec, const CommandCall& call) {
    if (spec.needs_state && !call.state) throw CommandError(missing_state_text(spec.name));
}

asio::awaitable<Json> not_available(CommandCall& call) {
    throw CommandError("command '" + std::string(call.command) + "' is not available yet");
    co_return Json();
}

asio::awaitable<void> run_task(const CommandSpec& spec, TaskBody body, CommandCall call,
                               std::shared_ptr<shell::Responder> responder) {
    // Every failure ends here as a text: no call is left unanswered.
    std::exception_ptr failure;
    try {
        check_state(spec, call);
        read_arguments_in_order(spec, call);
        Json result = co_await body(call);
        responder->resolve(result);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) answer_failure(*responder, failure, spec.name);
}

}  // namespace

std::string missing_state_text(std::string_view command) {
    return "state not managed for field `state` on command `" + std::string(command) +
           "`. You must call `.manage()` before using this command";
}

void read_arguments_in_order(const CommandSpec& spec, const CommandCall& call) {
    const commands::CommandArguments& arguments = call.arguments;
    for (const ArgumentSpec& argument : spec.arguments) {
        switch (argument.kind) {
            case ArgumentKind::text: (void)arguments.text(argument.key); break;
            case ArgumentKind::port: (void)arguments.u16(argument.key); break;
            case ArgumentKind::boolean: (void)arguments.boolean(argument.key); break;
            case ArgumentKind::text_list: (void)arguments.text_list(argument.key); break;
            // Structured arguments are read in full by their commands; here only their presence counts.
            case ArgumentKind::write_entries:
            case ArgumentKind::settings: (void)arguments.value(argument.key); break;
        }
    }
}

Dispatcher::Dispatcher(std::shared_ptr<StateSlot> state, asio::any_io_executor executor)
    : state_(std::move(state)), executor_(std::move(executor)) {}

void Dispatcher::register_task(std::string_view name, TaskBody body) {
    task_bodies_.insert_or_assign(std::string(name), std::move(body));
}

void Dispatcher::register_immediate(std::string_view name, ImmediateBody body) {
    immediate_bodies_.insert_or_assign(std::string(name), std::move(body));
}

bool Dispatcher::invoke(shell::InvokeRequest& request) {
    const auto index = match_command(request.command);
    if (!index) return false;
    const CommandSpec& spec = command_table()[*index];
    auto responder = std::move(request.responder);

    if (spec.mode == RunMode::calling_thread) {
        try {
            CommandCall call = make_call(spec, request, *state_);
            check_state(spec, call);
            read_arguments_in_order(spec, call);
            const auto body = immediate_bodies_.find(spec.name);
            if (body == immediate_bodies_.end()) {
                throw CommandError("command '" + std::string(spec.name) + "' is not available yet");
            }
            responder->resolve(body->second(call));
        } catch (...) {
            answer_failure(*responder, std::current_exception(), spec.name);
        }
        return true;
    }

    const auto body = task_bodies_.find(spec.name);
    TaskBody task_body = body == task_bodies_.end() ? TaskBody(not_available) : body->second;
    CommandCall call = make_call(spec, request, *state_);
    asio::co_spawn(executor_, run_task(spec, std::move(task_body), std::move(call), responder),
                   [responder, name = spec.name](std::exception_ptr failure) {
                       if (failure) answer_failure(*responder, failure, name);
                   });
    return true;
}

}  // namespace qm::app
