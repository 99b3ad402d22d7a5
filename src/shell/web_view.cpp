/*
 * Wraps one WebKitGTK web view whose page is served from the embedded asset table through the app:
 * URI scheme. The constructor builds a web context with disk or in-memory website data, injects
 * the bridge script at document start and listens on the qm script-message channel. Each WebKit
 * callback is a static function that receives the WebView as user data and runs inside guarded().
 * Navigation away from app URIs and new windows are refused, and messages from other pages are
 * dropped. Commits, process loss, close requests and messages reach the owner through
 * WebViewEvents, and a crashed web process reloads the last loaded URI within a rate limit.
 */
#include "shell/web_view.hpp"

#include "shell/guarded_callback.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <malloc.h>
#include <memory>

#include "shell/asset_table.hpp"
#include "shell/bridge_script.hpp"
#include "shell/file_io.hpp"
#include "shell/ipc_message.hpp"
#include "shell/web_view_settings.hpp"

namespace qm::shell {
namespace {

// The page posts to this name. It matches the "script-message-received::qm" detail connected in
// the constructor and must change with it.
constexpr const char* message_channel = "qm";
// A page whose web process ends this often in this time is left as it is instead of being loaded again.
constexpr std::size_t max_reloads = 3;
constexpr std::chrono::seconds reload_window{60};

// Fails an app: request with code 404 in the qm-shell error domain.
void finish_with_error(WebKitURISchemeRequest* request, const char* text) {
    GError* error = g_error_new_literal(g_quark_from_static_string("qm-shell"), 404, text);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

// Website data goes under data_dir/webview/data and data_dir/webview/cache when a directory is
// given and can be created. Otherwise, or on any error, an ephemeral manager keeps it in memory
// for the session.
GObjectPtr<WebKitWebsiteDataManager> make_data_manager(const std::optional<std::filesystem::path>& data_dir) {
    if (data_dir) {
        try {
            const auto base = *data_dir / "webview";
            create_private_directories(base / "data");
            create_private_directories(base / "cache");
            const auto data = (base / "data").string();
            const auto cache = (base / "cache").string();
            return GObjectPtr<WebKitWebsiteDataManager>(webkit_website_data_manager_new(
                "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
        } catch (const std::exception& error) {
            std::fprintf(stderr, "shell: website data stays in memory: %s\n", error.what());
        }
    }
    return GObjectPtr<WebKitWebsiteDataManager>(webkit_website_data_manager_new_ephemeral());
}

}  // namespace

WebView::WebView(const ShellContext& context, const std::optional<std::filesystem::path>& data_dir, bool automation,
                 WebViewEvents events)
    : context_(context), events_(std::move(events)), reload_limit_(max_reloads, reload_window) {
    auto data_manager = make_data_manager(data_dir);
    web_context_.reset(webkit_web_context_new_with_website_data_manager(data_manager.get()));
    // Everything the page loads comes from memory: no HTTP cache, no memory cache of earlier documents.
    webkit_web_context_set_cache_model(web_context_.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_.get());
    // app: is registered as secure and CORS-enabled, and on_app_request answers every request on
    // it.
    webkit_security_manager_register_uri_scheme_as_secure(security, "app");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");
    webkit_web_context_register_uri_scheme(web_context_.get(), "app", &WebView::on_app_request, this, nullptr);

    // Only with automation enabled can an automation session attach, and it is given this view.
    if (automation) {
        webkit_web_context_set_automation_allowed(web_context_.get(), TRUE);
        g_signal_connect(web_context_.get(), "automation-started", G_CALLBACK(&WebView::on_automation_started), this);
    }

    content_manager_.reset(webkit_user_content_manager_new());
    // The bridge script goes into the top frame only, before any page script runs. The manager
    // keeps its own reference, so the local one is released.
    const std::string script(bridge_script());
    WebKitUserScript* user_script =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_manager_.get(), user_script);
    webkit_user_script_unref(user_script);
    g_signal_connect(content_manager_.get(), "script-message-received::qm", G_CALLBACK(&WebView::on_script_message),
                     this);
    // Registering the channel exposes it to page scripts, and the destructor unregisters it.
    webkit_user_content_manager_register_script_message_handler(content_manager_.get(), message_channel);

    const auto settings = page_settings(has_gpu_render_node(), automation);
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_.get(),
                                         "user-content-manager", content_manager_.get(), "settings", settings.get(),
                                         "is-controlled-by-automation", automation ? TRUE : FALSE, nullptr));
    // g_object_new returns a floating reference. Sinking it makes view_ an owned reference that
    // the destructor drops, whatever GTK container later holds the widget.
    g_object_ref_sink(view_);

    // A transparent background lets the window show through until the page paints.
    const GdkRGBA transparent{0, 0, 0, 0};
    webkit_web_view_set_background_color(view_, &transparent);

    g_signal_connect(view_, "decide-policy", G_CALLBACK(&WebView::on_decide_policy), this);
    g_signal_connect(view_, "create", G_CALLBACK(&WebView::on_create), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(&WebView::on_load_changed), this);
    g_signal_connect(view_, "close", G_CALLBACK(&WebView::on_close), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&WebView::on_web_process_terminated), this);
}

// Handlers connected with this are disconnected first, so no callback can reach a destroyed
// WebView while the WebKit objects live on.
WebView::~WebView() {
    g_signal_handlers_disconnect_by_data(view_, this);
    g_signal_handlers_disconnect_by_data(content_manager_.get(), this);
    g_signal_handlers_disconnect_by_data(web_context_.get(), this);
    webkit_user_content_manager_unregister_script_message_handler(content_manager_.get(), message_channel);
    g_object_unref(view_);
}

// The URI is kept so that a crashed web process can be reloaded with it.
void WebView::load(const std::string& uri) {
    loaded_uri_ = uri;
    webkit_web_view_load_uri(view_, uri.c_str());
}

void WebView::evaluate(const std::string& script, std::function<void()> done) {
    // WebKit answers every evaluation, also when the page or its process goes away; the callback owns `done`.
    auto owned = std::make_unique<std::function<void()>>(std::move(done));
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, &WebView::on_evaluated, owned.get());
    owned.release();
}

// Takes back ownership of done, so it is freed even if it throws. Errors are discarded and done
// runs whatever the outcome, which lets the runtime go on to the next batch.
void WebView::on_evaluated(GObject* view, GAsyncResult* result, gpointer done) {
    std::unique_ptr<std::function<void()>> owned(static_cast<std::function<void()>*>(done));
    GError* error = nullptr;
    // The value is not needed; a listener's error is caught in the page, so an error here means the page is gone.
    if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error)) {
        g_object_unref(value);
    }
    if (error != nullptr) g_error_free(error);
    guarded("evaluate", [&] {
        if (*owned) (*owned)();
    });
}

void WebView::set_zoom(double level) { webkit_web_view_set_zoom_level(view_, level); }

// The URI is null while nothing is loaded, so messages before the first load are dropped.
bool WebView::shows_app_page() const {
    const char* uri = webkit_web_view_get_uri(view_);
    return uri != nullptr && is_app_uri(uri);
}

// Non-app URIs and unknown paths fail with not found. Otherwise the asset is decompressed and
// streamed with its content type, nosniff, no-cache and, when the policy is not empty, the
// Content-Security-Policy header.
void WebView::serve(WebKitURISchemeRequest* request) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    if (uri == nullptr || !is_app_uri(uri)) {
        finish_with_error(request, "not found");
        return;
    }
    const char* path = webkit_uri_scheme_request_get_path(request);
    // A request without a path is resolved as "/".
    const std::string key = context_.assets.resolve(path != nullptr ? path : "/");
    const Asset* asset = context_.assets.find(key);
    if (asset == nullptr) {
        finish_with_error(request, "not found");
        return;
    }
    auto bytes = decompress(*asset);
    const auto size = static_cast<gint64>(bytes.size());
    // g_bytes_new copies the data, so the decompressed vector may go at the end of the function.
    GBytes* body = g_bytes_new(bytes.data(), bytes.size());
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(body));
    g_bytes_unref(body);

    GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), size));
    webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
    webkit_uri_scheme_response_set_content_type(response.get(), asset->content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", asset->content_type.c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    soup_message_headers_append(headers, "Cache-Control", "no-cache");
    if (!context_.config.content_security_policy.empty()) {
        soup_message_headers_append(headers, "Content-Security-Policy",
                                    context_.config.content_security_policy.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// If serve throws, answered stays false and the request is still finished with an error rather
// than left open.
void WebView::on_app_request(WebKitURISchemeRequest* request, gpointer self) {
    bool answered = false;
    guarded("asset", [&] {
        static_cast<WebView*>(self)->serve(request);
        answered = true;
    });
    if (!answered) finish_with_error(request, "asset unavailable");
}

// Returning TRUE means the decision was taken here, and FALSE leaves WebKit's default, as for app:
// navigations and responses.
gboolean WebView::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer) {
    gboolean handled = FALSE;
    guarded("policy", [&] {
        switch (type) {
            case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
                auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
                WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
                const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
                // A navigation to any non-app URI, such as a link to a website, is ignored rather
                // than opened.
                if (uri == nullptr || !is_app_uri(uri)) {
                    webkit_policy_decision_ignore(decision);
                    handled = TRUE;
                }
                break;
            }
            case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
                webkit_policy_decision_ignore(decision);
                handled = TRUE;
                break;
            default: break;
        }
    });
    return handled;
}

// Returning null refuses windows opened by script.
GtkWidget* WebView::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

void WebView::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    if (event == WEBKIT_LOAD_FINISHED) {
        // Start-up (the context, the page's assets unpacked) leaves free blocks behind that the allocator keeps
        // for reuse; they go back to the system once the page is in.
        malloc_trim(0);
        return;
    }
    // Commit is when the old document is replaced, so the owner resets its per-page state at that
    // point.
    if (event != WEBKIT_LOAD_COMMITTED) return;
    guarded("load", [&] {
        auto* view = static_cast<WebView*>(self);
        if (view->events_.page_committed) view->events_.page_committed();
    });
}

void WebView::on_close(WebKitWebView*, gpointer self) {
    guarded("close", [&] {
        auto* view = static_cast<WebView*>(self);
        if (view->events_.close_requested) view->events_.close_requested();
    });
}

void WebView::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
    guarded("web process", [&] {
        auto* view = static_cast<WebView*>(self);
        // The owner hears of the loss before any reload starts, so the page generation moves on
        // first.
        if (view->events_.page_lost) view->events_.page_lost();
        // An end requested through the API is not restarted.
        if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
        // The page's process ended (crash or memory limit): start the page again rather than show nothing, but
        // not for ever when the page itself brings its process down.
        if (!view->reload_limit_.allow(ReloadLimit::Clock::now())) {
            std::fprintf(stderr,
                         "shell: the web process ended (reason %d) again after %zu reloads within %lld s; the page "
                         "is left as it is\n",
                         static_cast<int>(reason), max_reloads, static_cast<long long>(reload_window.count()));
            return;
        }
        std::fprintf(stderr, "shell: the web process ended (reason %d); reloading the page\n",
                     static_cast<int>(reason));
        // Reloads loaded_uri_, the last URI passed to load, not a URI the page navigated to
        // afterwards.
        view->load(view->loaded_uri_);
    });
}

void WebView::on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
    guarded("message", [&] {
        auto* view = static_cast<WebView*>(self);
        // Only the app's own page may call the shell; anything else is dropped unanswered.
        if (!view->shows_app_page() || !view->events_.message) return;
        JSCValue* value = webkit_javascript_result_get_js_value(result);
        // Only string messages are passed on, and anything else is dropped.
        if (value == nullptr || !jsc_value_is_string(value)) return;
        // GCharPtr frees the string that jsc_value_to_string returned.
        GCharPtr text(jsc_value_to_string(value));
        if (text) view->events_.message(std::string(text.get()));
    });
}

// Reports the package name and version to the automation session and answers its view requests
// with this view.
void WebView::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
    guarded("automation", [&] {
        auto* view = static_cast<WebView*>(self);
        WebKitApplicationInfo* info = webkit_application_info_new();
        webkit_application_info_set_name(info, view->context_.package.name.c_str());
        const auto& version = view->context_.package.version;
        webkit_application_info_set_version(info, version.major, version.minor, version.patch);
        webkit_automation_session_set_application_info(session, info);
        webkit_application_info_unref(info);
        g_signal_connect(session, "create-web-view", G_CALLBACK(&WebView::on_automation_create_view), self);
    });
}

// Every automation request for a view gets the same existing view, and no new one is made.
WebKitWebView* WebView::on_automation_create_view(WebKitAutomationSession*, gpointer self) {
    return static_cast<WebView*>(self)->view_;
}

}  // namespace qm::shell
