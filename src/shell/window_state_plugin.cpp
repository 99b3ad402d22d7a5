// The window-geometry plug-in: reads ".window-state.json" when initialised, restores the stored geometry when
// the window is created, and writes the file after the window settles and at exit.
#include <cstdio>
#include <memory>

#include "shell/file_io.hpp"
#include "shell/plugin.hpp"
#include "shell/shell_error.hpp"
#include "shell/window_control.hpp"
#include "shell/window_state.hpp"

namespace qm::shell {
namespace {

constexpr const char* state_file_name = ".window-state.json";

class WindowStateHooks final : public PluginHooks {
public:
    // folder_ is kept even when the read gives nothing, so later saves still create the file;
    // states_ then stays empty.
    void load(const std::filesystem::path& folder) {
        folder_ = folder;
        if (const auto text = read_small_file(folder_ / state_file_name, max_window_state_file_size)) {
            states_ = parse_window_states(*text);
        }
    }

    void window_created(WindowControl& window) override {
        const auto it = states_.find(window.label());
        if (it == states_.end()) return;
        const WindowState& state = it->second;
        // Capping at 1 << 20 (1048576) before the cast keeps a stored uint32 above the int range
        // from turning negative.
        const Rect stored{state.x, state.y, static_cast<int>(std::min<std::uint32_t>(state.width, 1u << 20)),
                          static_cast<int>(std::min<std::uint32_t>(state.height, 1u << 20))};
        window.set_decorated(state.decorated);
        window.set_geometry(
            clamp_to_monitors(stored, window.monitor_work_areas(), window.min_width(), window.min_height()));
        // Maximize and full screen come after the clamped normal geometry has been set.
        if (state.maximized) window.set_maximized(true);
        if (state.fullscreen) window.set_fullscreen(true);
        // A stored "visible": false is not applied: the window is always shown.
    }

    void window_settled(WindowControl& window) override { save(window); }
    void exiting(WindowControl& window) override { save(window); }

    // Gives false for any other command and leaves the request untouched.
    bool handle_command(const std::string& command, InvokeRequest& request, WindowControl& window) override {
        if (command == "filename") {
            request.responder->resolve(state_file_name);
        } else if (command == "save_window_state") {
            save(window);
            request.responder->resolve(nullptr);
        } else if (command == "restore_state") {
            // Reapplies the state last loaded or saved for this label; without one nothing
            // changes.
            window_created(window);
            request.responder->resolve(nullptr);
        } else {
            return false;
        }
        return true;
    }

    // An empty folder_ means setup found no data folder, so nothing is kept.
    void save(WindowControl& window) {
        if (folder_.empty()) return;
        const Rect normal = window.normal_geometry();
        const Rect current = window.current_geometry();
        WindowState state;
        // A size of at least 1 keeps the parser's zero-size rule from dropping this entry on the
        // next read.
        state.width = static_cast<std::uint32_t>(std::max(normal.width, 1));
        state.height = static_cast<std::uint32_t>(std::max(normal.height, 1));
        state.x = normal.x;
        state.y = normal.y;
        // prev_x and prev_y hold the current position, which differs from x and y while maximized.
        state.prev_x = current.x;
        state.prev_y = current.y;
        state.maximized = window.is_maximized();
        state.visible = window.is_visible();
        state.decorated = window.is_decorated();
        state.fullscreen = window.is_fullscreen();
        // The map is updated before writing, so the file keeps every other label's entry read at
        // load.
        states_[window.label()] = state;
        try {
            create_private_directories(folder_);
            // A failed write is only printed; the in-memory state keeps the new value and the next
            // save retries the whole file.
            write_file_atomically(folder_ / state_file_name, serialise_window_states(states_), 0600);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "window-state: %s\n", error.what());
        }
    }

private:
    std::filesystem::path folder_;
    WindowStates states_;
};

}  // namespace

Plugin window_state_plugin() {
    // The same hooks object is held by the plug-in and captured by setup, so load fills the state
    // that the hooks later use.
    auto hooks = std::make_shared<WindowStateHooks>();
    Plugin plugin;
    plugin.name = "window-state";
    plugin.hooks = hooks;
    plugin.setup = [hooks](AppHandle& app) {
        // Without a known data folder the geometry is simply not kept.
        try {
            // A ShellError here leaves folder_ empty, which turns every save into nothing.
            hooks->load(app.app_data_dir());
        } catch (const ShellError&) {}
    };
    return plugin;
}

}  // namespace qm::shell
