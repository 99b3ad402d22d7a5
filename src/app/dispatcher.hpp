#pragma once
// The invoke handler: matches a page request to a registered command, reads its arguments into the command's
// record and runs its body, at once on the calling thread or as a detached task on the event loop, as the
// command was registered. Every call it takes is answered once: with the body's result, or with the text of
// whatever failed.
#include <asio/any_io_executor.hpp>
#include <memory>
#include <vector>

#include "app/command_table.hpp"
#include "commands/support/command.hpp"
#include "base/invoke.hpp"

namespace qm::state {
class AppState;
}

namespace qm::app {

class Dispatcher {
public:
    // Throws std::logic_error when two registrations share a name.
    Dispatcher(std::vector<commands::Command> commands, std::shared_ptr<state::AppState> state,
               asio::any_io_executor executor);

    // True when the name is a command (the request has been moved away and will be answered); false otherwise,
    // with the request untouched.
    bool invoke(InvokeRequest& request);

    // The shared state the commands run on (for the program's clean-up at exit).
    state::AppState& state() const { return *state_; }

private:
    CommandTable table_;
    std::shared_ptr<state::AppState> state_;
    asio::any_io_executor executor_;
};

}  // namespace qm::app
