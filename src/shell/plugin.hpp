#pragma once
// A shell plug-in: a named setup hook run while the application is built, plus the shell-side hooks that the
// shell's own plug-ins (window geometry, clipboard) fill in.
#include <functional>
#include <memory>
#include <string>

#include "shell/app_handle.hpp"
#include "base/invoke.hpp"

namespace qm::shell {

class WindowControl;

// Hooks the shell calls on its main thread; every hook is optional.
class PluginHooks {
public:
    virtual ~PluginHooks() = default;
    // The window exists but is not shown yet.
    virtual void window_created(WindowControl& /*window*/) {}
    // The window moved, was resized or changed state and then stayed still for a moment.
    virtual void window_settled(WindowControl& /*window*/) {}
    // The application is about to end; the window still exists.
    virtual void exiting(WindowControl& /*window*/) {}
    // A permitted command "plugin:{plugin name}|{command}"; false when the plug-in has no such command.
    virtual bool handle_command(const std::string& /*command*/, InvokeRequest& /*request*/, WindowControl& /*window*/) {
        return false;
    }
};

struct Plugin {
    std::string name;
    // Runs during the build, in the order the plug-ins were added. Throwing fails the build with
    // "{plugin name}: {error text}".
    std::function<void(AppHandle& app)> setup;
    std::shared_ptr<PluginHooks> hooks = nullptr;  // the shell's own plug-ins only
};

// The window-geometry persistence (".window-state.json"; size, position, maximized, visible, decorations,
// fullscreen) and the clipboard plug-in.
Plugin window_state_plugin();
Plugin clipboard_plugin();

}  // namespace qm::shell
