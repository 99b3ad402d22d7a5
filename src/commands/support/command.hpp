#pragma once
// One registration per command: its name, how it runs (at once on the calling thread, or as a detached task on
// the worker pool), its argument record and its body. The body receives the record already read; a failure is
// thrown, and the dispatcher turns it into the call's error text. A task's body answers with a JSON value, or
// with the JSON text it wrote itself (a large reply written without a tree).
//
//   run_as_task<ServerUrlArguments>("find_servers", find_servers)
//   run_at_once<NoArguments>("get_app_info", app_info_body)
#include <asio/awaitable.hpp>
#include <functional>
#include <string>
#include <utility>
#include <variant>

#include "commands/support/argument_record.hpp"
#include "commands/support/command_arguments.hpp"
#include "commands/support/command_context.hpp"
#include "commands/support/command_error.hpp"

namespace qm::commands {

template <class Arguments>
using AtOnceBody = std::function<Json(CommandContext& context, const Arguments& arguments)>;
template <class Arguments>
using TaskBody = std::function<asio::awaitable<Json>(CommandContext& context, const Arguments& arguments)>;
template <class Arguments>
using TextTaskBody = std::function<asio::awaitable<JsonText>(CommandContext& context, const Arguments& arguments)>;

// What a task answers with.
using Reply = std::variant<Json, JsonText>;

// A registration with its record type erased: reads the arguments, then runs the body.
using AtOnceRun = std::function<Json(CommandContext& context, const CommandArguments& arguments)>;
using TaskRun = std::function<asio::awaitable<Reply>(CommandContext& context, const CommandArguments& arguments)>;

struct Command {
    std::string name;
    std::variant<AtOnceRun, TaskRun> run;
};

namespace detail {

// A coroutine of its own (not a capturing lambda) so that the body it runs lives in its frame.
template <class Arguments, class Body>
asio::awaitable<Reply> read_then_run(Body body, CommandContext& context, const CommandArguments& payload) {
    const Arguments arguments = read_arguments<Arguments>(payload);
    // (Awaited into a variable of its own: g++ 12 mishandles a co_await inside a braced initialiser.)
    auto answer = co_await body(context, arguments);
    co_return Reply(std::move(answer));
}

template <class Arguments, class Body>
Command task_command(std::string name, Body body) {
    TaskRun run = [body = std::move(body)](CommandContext& context, const CommandArguments& payload) {
        return read_then_run<Arguments>(body, context, payload);
    };
    return Command{std::move(name), std::move(run)};
}

}  // namespace detail

template <ArgumentRecord Arguments>
Command run_at_once(std::string name, AtOnceBody<Arguments> body) {
    AtOnceRun run = [body = std::move(body)](CommandContext& context, const CommandArguments& payload) {
        return body(context, read_arguments<Arguments>(payload));
    };
    return Command{std::move(name), std::move(run)};
}

template <ArgumentRecord Arguments>
Command run_as_task(std::string name, TaskBody<Arguments> body) {
    return detail::task_command<Arguments>(std::move(name), std::move(body));
}

template <ArgumentRecord Arguments>
Command run_as_task(std::string name, TextTaskBody<Arguments> body) {
    return detail::task_command<Arguments>(std::move(name), std::move(body));
}

}  // namespace qm::commands
