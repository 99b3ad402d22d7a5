// The clipboard plug-in: plain-text write on the system clipboard; it offers no read. The page's permission set
// grants none of its commands, so in this program every call is refused before it gets here.
#include <gtk/gtk.h>

#include <memory>

#include "base/argument_error.hpp"
#include "shell/plugin.hpp"

namespace qm::shell {
namespace {

class ClipboardHooks final : public PluginHooks {
public:
    bool handle_command(const std::string& command, InvokeRequest& request, WindowControl&) override {
        GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
        if (command == "write_text") {
            const auto* payload = std::get_if<Json>(&request.payload);
            if (payload == nullptr || !payload->is_object() || !payload->contains("text") ||
                !(*payload)["text"].is_string()) {
                request.responder->reject(
                    invalid_args("text", "write_text", "command write_text missing required key text"));
                return true;
            }
            const auto& text = (*payload)["text"].get_ref<const std::string&>();
            gtk_clipboard_set_text(clipboard, text.c_str(), static_cast<gint>(text.size()));
            request.responder->resolve(nullptr);
            return true;
        }
        return false;
    }
};

}  // namespace

Plugin clipboard_plugin() {
    Plugin plugin;
    plugin.name = "clipboard-manager";
    plugin.hooks = std::make_shared<ClipboardHooks>();
    return plugin;
}

}  // namespace qm::shell
