/*
 * Declares the runtime that owns the main window, web view, plugins and outbox of page-bound
 * output, and serves as the AppHandle given to plugins and commands. run() drives the whole
 * lifetime on the GTK main thread, while the private members cover window creation, message
 * routing, the built-in command groups and delivery of queued output.
 */
#pragma once
// The running application: main window, web view, command routing and the application handle.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/app_handle.hpp"
#include "shell/application.hpp"
#include "shell/main_thread_queue.hpp"
#include "shell/page_outbox.hpp"
#include "shell/plugin.hpp"

namespace qm::shell {

class MainWindow;
class WebView;

// Not copyable, because queued work and the web view's callbacks hold this.
class ShellRuntime final : public AppHandle {
public:
    ShellRuntime(ShellContext context, std::vector<Plugin> plugins, InvokeHandler handler, RunOptions options);
    ~ShellRuntime() override;
    ShellRuntime(const ShellRuntime&) = delete;
    ShellRuntime& operator=(const ShellRuntime&) = delete;

    int run(const SetupStep& setup);

    // AppHandle
    void emit(const std::string& event, const Json& payload) override;
    void emit_text(const std::string& event, JsonText payload, std::optional<std::string> replacement_key) override;
    const ShellContext& context() const override { return context_; }
    std::filesystem::path app_data_dir() const override;
    void exit(int code) override;

private:
    void wake_delivery();
    void deliver_to_page();
    bool page_listens_to(const std::string& event) const;
    void build_plugins();
    void create_window();
    void quit(int code);
    void on_message(const std::string& text);
    void route(InvokeRequest& request);
    bool run_window_command(const std::string& name, InvokeRequest& request);
    bool run_webview_command(const std::string& name, InvokeRequest& request);
    bool run_event_command(const std::string& name, InvokeRequest& request);
    void notify_settled();

    ShellContext context_;
    std::vector<Plugin> plugins_;
    InvokeHandler invoke_handler_;
    RunOptions options_;
    // Closed in teardown and in the destructor, so posted work that captured this does not run
    // late.
    std::shared_ptr<MainThreadQueue> queue_;
    // Shared with responders and evaluation callbacks, which may outlive a page.
    std::shared_ptr<PageOutbox> outbox_;
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<WebView> web_view_;
    std::map<std::uint32_t, std::string> listeners_;  // listener id -> event name, for the current page
    // Incremented whenever the page is committed or lost, and requests and batches carry it.
    std::uint64_t page_generation_ = 0;
    // Set by the first quit(), after which later quits and incoming messages are ignored.
    bool quitting_ = false;
    int exit_code_ = 0;
};

}  // namespace qm::shell
