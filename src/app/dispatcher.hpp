#pragma once
// The invoke handler: matches a page request to one of the 34 commands, reads its arguments and runs it, at once
// for the two small commands and as a detached task on the worker pool for every other one.
#include <asio/any_io_executor.hpp>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "app/command_table.hpp"
#include "commands/support/command_call.hpp"
#include "app/state_slot.hpp"
#include "shell/invoke.hpp"

namespace qm::app {

using commands::CommandCall;
using commands::ImmediateBody;
using commands::TaskBody;

class Dispatcher final : public commands::CommandRegistry {
public:
    Dispatcher(std::shared_ptr<StateSlot> state, asio::any_io_executor executor);

    // Bodies for the commands that have one; the others answer "command '{}' is not available yet".
    void register_task(std::string_view name, TaskBody body) override;
    void register_immediate(std::string_view name, ImmediateBody body) override;

    // True when the name is a command (the request has been moved away and will be answered); false otherwise.
    bool invoke(shell::InvokeRequest& request);

private:
    std::shared_ptr<StateSlot> state_;
    asio::any_io_executor executor_;
    std::map<std::string, TaskBody, std::less<>> task_bodies_;
    std::map<std::string, ImmediateBody, std::less<>> immediate_bodies_;
};

// Reads every argument of the call in the table's order; the first failure throws its CommandError.
void read_arguments_in_order(const CommandSpec& spec, const CommandCall& call);

// "state not managed for field `state` on command `{}`. You must call `.manage()` before using this command"
std::string missing_state_text(std::string_view command);

}  // namespace qm::app
