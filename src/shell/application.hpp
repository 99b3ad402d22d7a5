#pragma once
// Builds and runs the desktop application: plug-ins, the invoke handler, the setup step, the main window.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/app_handle.hpp"
#include "base/invoke.hpp"
#include "shell/plugin.hpp"
#include "base/replaceable_event.hpp"
#include "shell/shell_context.hpp"

namespace qm::shell {

// Returns true when it took the request (and moved it away); false gives the page "Command {} not found".
using InvokeHandler = std::function<bool(InvokeRequest& request)>;
// Runs once when the main window exists; an exception ends the program (the caller decides how).
using SetupStep = std::function<void(AppHandle& app)>;

struct RunOptions {
    bool automation = false;  // let WebKitWebDriver drive the window (test builds only)
    // Events of which the page needs only the latest per source: while the page is slow, a newer one replaces a
    // waiting one instead of queuing up behind it.
    std::vector<ReplaceableEvent> replaceable_events;
};

class ApplicationBuilder {
public:
    ApplicationBuilder& plugin(Plugin plugin);
    ApplicationBuilder& invoke_handler(InvokeHandler handler);
    ApplicationBuilder& setup(SetupStep step);
    ApplicationBuilder& options(RunOptions options);

    // Initialises the plug-ins in the order added (a failing hook throws ShellError naming the plug-in and its
    // error), creates the main window from the context, runs the setup step and the event loop. Returns the
    // exit code once the window is closed or exit() was called. A failure of the setup step is rethrown as
    // SetupError after the window is gone.
    int run(ShellContext context);

private:
    std::vector<Plugin> plugins_;
    InvokeHandler invoke_handler_;
    SetupStep setup_;
    RunOptions options_;
};

// The setup step failed; what() is the step's own text.
class SetupError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace qm::shell
