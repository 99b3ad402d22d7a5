#pragma once
// The WebKit web view of the main window: the app:// scheme served from the asset table, the bridge script,
// navigation limits and the script message channel.
#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "shell/gobject_ptr.hpp"
#include "shell/reload_limit.hpp"
#include "shell/shell_context.hpp"

namespace qm::shell {

struct WebViewEvents {
    // A message from the app's own page (already checked to come from app://localhost/).
    std::function<void(std::string text)> message;
    // A new document was committed (the page was loaded or reloaded).
    std::function<void()> page_committed;
    // The page's web process ended: the document, its listeners and every script still running are gone.
    std::function<void()> page_lost;
    // The page or an automation session asked to close the view.
    std::function<void()> close_requested;
};

class WebView {
public:
    // `data_dir` holds the persistent website data (local storage); without it the data lives in memory.
    WebView(const ShellContext& context, const std::optional<std::filesystem::path>& data_dir, bool automation,
            WebViewEvents events);
    ~WebView();
    WebView(const WebView&) = delete;
    WebView& operator=(const WebView&) = delete;

    GtkWidget* widget() const { return GTK_WIDGET(view_); }
    void load(const std::string& uri);
    // Runs the script in the page; `done` runs on the main thread once the page has run it or cannot any more.
    void evaluate(const std::string& script, std::function<void()> done);
    void set_zoom(double level);
    // True while the view shows the app's own page.
    bool shows_app_page() const;

private:
    static void on_app_request(WebKitURISchemeRequest* request, gpointer self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer self);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer self);
    static void on_close(WebKitWebView*, gpointer self);
    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
    static void on_evaluated(GObject* view, GAsyncResult* result, gpointer done);
    static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer self);
    static void on_automation_started(WebKitWebContext*, WebKitAutomationSession*, gpointer self);
    static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer self);

    void serve(WebKitURISchemeRequest* request);

    const ShellContext& context_;
    WebViewEvents events_;
    GObjectPtr<WebKitWebContext> web_context_;
    GObjectPtr<WebKitUserContentManager> content_manager_;
    WebKitWebView* view_ = nullptr;  // owned through a reference taken at creation
    std::string loaded_uri_;
    ReloadLimit reload_limit_;
};

}  // namespace qm::shell
