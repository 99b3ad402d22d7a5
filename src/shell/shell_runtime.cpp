/*
 * Runs the application on the GTK main loop. run() starts GTK, sets up the plugins, builds the
 * main window and its web view, runs the caller's setup step and then blocks in gtk_main until
 * quit() is called. Events and command answers go into a shared PageOutbox, and deliver_to_page,
 * posted on the main-thread queue, evaluates one batch script at a time in the page. Page messages
 * come in through on_message and become InvokeRequests whose PageResponder is tied to the current
 * page generation. route() sends plugin: commands to the built-in window, webview and event groups
 * or to a named plugin, and all other commands to the application's invoke handler.
 */
#include "shell/shell_runtime.hpp"

#include <gtk/gtk.h>

#include <cstdio>
#include <exception>

#include "base/argument_error.hpp"
#include "shell/data_dir.hpp"
#include "shell/ipc_message.hpp"
#include "shell/main_window.hpp"
#include "shell/page_responder.hpp"
#include "shell/shell_error.hpp"
#include "shell/web_view.hpp"
#include "shell/web_view_settings.hpp"

namespace qm::shell {
namespace {

// Every request is labelled with this window, and route() checks permissions against this label.
constexpr const char* main_label = "main";

// Reads one named member of a JSON-object payload; the refusal text follows the command-argument wording.
const Json* argument(const InvokeRequest& request, const std::string& command, const std::string& key,
                     std::string& error) {
    // A bytes payload holds no Json, so get_if yields null and no key can be read. On any failure
    // `error` is set and null is returned, and callers test the pointer before they read `error`.
    const auto* object = std::get_if<Json>(&request.payload);
    if (object == nullptr) {
        error = invalid_args(
            key, command,
            "command " + command + " expected a value for key " + key + " but the IPC call used a bytes payload");
        return nullptr;
    }
    // A payload that is a JSON array or scalar is reported as missing the key, the same as an
    // object without it.
    if (!object->is_object() || !object->contains(key)) {
        error = invalid_args(key, command, "command " + command + " missing required key " + key);
        return nullptr;
    }
    // The pointer points into request.payload, so it is valid only while the request lives and is
    // unchanged.
    return &(*object)[key];
}

// Describes a rejected value for error text: a string shows its content in quotes, a number its
// JSON text and a boolean true or false, while arrays and objects are only named as sequence or
// map.
std::string json_kind(const Json& value) {
    if (value.is_string()) return "string \"" + value.get<std::string>() + "\"";
    if (value.is_boolean()) return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    if (value.is_number()) return "number " + to_json_text(value);
    if (value.is_null()) return "null";
    if (value.is_array()) return "sequence";
    return "map";
}

}  // namespace

// options_ is declared before outbox_, so options_.replaceable_events is already set when the
// outbox is made. The outbox is shared, because responders and evaluation callbacks keep their own
// reference to it.
ShellRuntime::ShellRuntime(ShellContext context, std::vector<Plugin> plugins, InvokeHandler handler, RunOptions options)
    : context_(std::move(context)),
      plugins_(std::move(plugins)),
      invoke_handler_(std::move(handler)),
      options_(options),
      queue_(MainThreadQueue::create()),
      outbox_(std::make_shared<PageOutbox>(OutboxLimits{}, options_.replaceable_events)) {}

// The queue is closed first, so no posted lambda that captured this runs afterwards. The web view
// is then released before the window that shows its widget.
ShellRuntime::~ShellRuntime() {
    queue_->close();
    web_view_.reset();
    window_.reset();
}

// Derived from the configured identifier and may throw ShellError. create_window catches that and
// falls back to in-memory website data.
std::filesystem::path ShellRuntime::app_data_dir() const { return qm::shell::app_data_dir(context_.config.identifier); }

// Queues the event in the outbox, and a delivery is posted only when add_event returns true.
void ShellRuntime::emit(const std::string& event, const Json& payload) {
    if (outbox_->add_event(event, payload)) wake_delivery();
}

// Works like emit but takes the payload as ready JSON text, and replacement_key goes to the outbox
// unchanged.
void ShellRuntime::emit_text(const std::string& event, JsonText payload, std::optional<std::string> replacement_key) {
    if (outbox_->add_event_text(event, payload, std::move(replacement_key))) wake_delivery();
}

// Posted rather than called directly, so quit and the plugins' exiting hooks run from the
// main-thread queue even when exit comes from another thread or from inside a command.
void ShellRuntime::exit(int code) {
    queue_->post([this, code] { quit(code); });
}

void ShellRuntime::wake_delivery() {
    // The queue is closed before the runtime goes away, so the pointer is valid whenever the work runs.
    queue_->post([this] { deliver_to_page(); });
}

// One batch per main-loop turn: the next is taken once the page has run this one, so replies that arrive
// during a flood of events overtake the events still waiting, and GTK draws and takes input between batches.
void ShellRuntime::deliver_to_page() {
    // Nothing is sent before create_window makes the web view or after teardown resets it, and
    // output stays in the outbox meanwhile.
    if (!web_view_) return;
    // The outbox gets the current page generation and a predicate that asks listeners_ whether the
    // page listens to an event name.
    auto batch =
        outbox_->take_batch(page_generation_, [this](const std::string& event) { return page_listens_to(event); });
    if (!batch) return;
    // The callback holds its own copy of outbox_ and the batch's sequence. When WebKit reports the
    // script done, batch_done decides whether another delivery is posted, which chains the batches
    // one after another.
    web_view_->evaluate(batch->script, [this, outbox = outbox_, sequence = batch->sequence] {
        if (outbox->batch_done(sequence)) wake_delivery();
    });
}

// Linear scan by value, since the map is keyed by listener id and several ids may name the same
// event.
bool ShellRuntime::page_listens_to(const std::string& event) const {
    for (const auto& [id, name] : listeners_) {
        if (name == event) return true;
    }
    return false;
}

// Returns the code given to quit(), which is 0 when the window was closed. A failing setup step is
// rethrown as SetupError after the window exists, and teardown still runs.
int ShellRuntime::run(const SetupStep& setup) {
    // Whatever way run() ends, the window goes and late answers or events are dropped from then on.
    struct Teardown {
        ShellRuntime& runtime;
        ~Teardown() {
            runtime.queue_->close();
            runtime.web_view_.reset();
            runtime.window_.reset();
        }
    } teardown{*this};

    // Before GTK starts its own threads, since it changes the environment.
    choose_renderer(has_gpu_render_node());
    // Fails when no display can be opened, before any plugin or window is made.
    if (!gtk_init_check(nullptr, nullptr)) throw ShellError("cannot open the display");
    // Plugin setup runs before the window exists, and one throwing plugin ends start-up with a
    // ShellError that names it.
    build_plugins();
    create_window();

    // The message is captured inside the catch and SetupError is thrown outside it, so the setup's
    // own exception is finished first. Non-standard exceptions become "unknown error".
    if (setup) {
        std::optional<std::string> failure;
        try {
            setup(*this);
        } catch (const std::exception& error) {
            failure = error.what();
        } catch (...) {
            failure = "unknown error";
        }
        if (failure) throw SetupError(*failure);
    }

    // If quit() already ran during setup, gtk_main is skipped: quit only calls gtk_main_quit when
    // a loop is running, so nothing would otherwise stop it.
    if (!quitting_) gtk_main();
    return exit_code_;
}

// Runs each plugin's setup in list order and skips plugins without one. An exception becomes a
// ShellError prefixed with the plugin name; for example, a plugin named store failing with "disk
// full" gives "store: disk full".
void ShellRuntime::build_plugins() {
    for (auto& plugin : plugins_) {
        if (!plugin.setup) continue;
        try {
            plugin.setup(*this);
        } catch (const std::exception& error) {
            throw ShellError(plugin.name + ": " + error.what());
        } catch (...) {
            throw ShellError(plugin.name + ": unknown error");
        }
    }
}

// Builds the main window from the first window configuration, then builds the web view, plugs it
// in, tells the plugins and loads the start page. main_window() throws ShellError when no window
// is configured.
void ShellRuntime::create_window() {
    const WindowConfig& config = context_.main_window();
    MainWindowEvents window_events;
    window_events.close_requested = [this] { quit(0); };
    window_events.resized = [this](int width, int height) {
        emit("window-resized", Json{{"width", width}, {"height", height}});
    };
    window_events.settled = [this] { notify_settled(); };
    window_ = std::make_unique<MainWindow>(config, context_.icon_rgba, std::move(window_events));

    // A missing data directory is not fatal: data_dir stays empty and the web view keeps website
    // data in memory.
    std::optional<std::filesystem::path> data_dir;
    try {
        data_dir = app_data_dir();
    } catch (const ShellError&) {}
    WebViewEvents view_events;
    view_events.message = [this](std::string text) { on_message(text); };
    // A new document has replaced the old one. Requests made before carry the old generation
    // number, and the old page's listener registrations no longer exist. page_replaced decides
    // whether queued output needs a delivery.
    view_events.page_committed = [this] {
        ++page_generation_;
        listeners_.clear();
        if (outbox_->page_replaced()) wake_delivery();
    };
    view_events.page_lost = [this] {
        // The document and its listeners went with the process; answers to its calls have nobody to go to.
        ++page_generation_;
        listeners_.clear();
        if (outbox_->page_replaced()) wake_delivery();
    };
    view_events.close_requested = [this] { quit(0); };
    web_view_ = std::make_unique<WebView>(context_, data_dir, options_.automation, std::move(view_events));
    window_->set_content(web_view_->widget());

    // Hook errors here are only printed, unlike in build_plugins, because the window already
    // exists and start-up goes on.
    for (auto& plugin : plugins_) {
        if (!plugin.hooks) continue;
        try {
            plugin.hooks->window_created(*window_);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "shell: %s: %s\n", plugin.name.c_str(), error.what());
        }
    }

    // Leading slashes are stripped so the URL joins app_origin without extra slashes;
    // "/index.html" and "index.html" give the same URI.
    std::string url = config.url;
    while (!url.empty() && url.front() == '/') url.erase(url.begin());
    web_view_->load(std::string(app_origin) + url);
    window_->show();
}

// Acts once. Later calls, such as a window close after a close command, are ignored, so the first
// exit code wins. The exiting hooks run before the loop is told to stop.
void ShellRuntime::quit(int code) {
    if (quitting_) return;
    quitting_ = true;
    exit_code_ = code;
    for (auto& plugin : plugins_) {
        if (!plugin.hooks || !window_) continue;
        try {
            plugin.hooks->exiting(*window_);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "shell: %s: %s\n", plugin.name.c_str(), error.what());
        }
    }
    if (gtk_main_level() > 0) gtk_main_quit();
}

// Called on the window's settled event. A hook error is printed, and the remaining plugins still
// run.
void ShellRuntime::notify_settled() {
    for (auto& plugin : plugins_) {
        if (!plugin.hooks || !window_) continue;
        try {
            plugin.hooks->window_settled(*window_);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "shell: %s: %s\n", plugin.name.c_str(), error.what());
        }
    }
}

// Messages are dropped once quitting has begun, so no command starts during shutdown.
void ShellRuntime::on_message(const std::string& text) {
    if (quitting_) return;
    auto parsed = parse_ipc_message(text);
    // A message that is not a valid call is answered with a failure only when its id could be
    // read. Without an id it is dropped, as there is nothing to answer to.
    if (!parsed.call) {
        if (parsed.failed_id && outbox_->add_answer(page_generation_, *parsed.failed_id, false, Json(parsed.error))) {
            wake_delivery();
        }
        return;
    }
    // The request takes over the parsed call's parts by move, and parsed is not used after this.
    InvokeRequest request;
    request.command = std::move(parsed.call->command);
    request.payload = std::move(parsed.call->payload);
    request.argument_fault = std::move(parsed.call->argument_fault);
    request.window_label = main_label;
    // The runtime is kept until the process ends, so the responder may wake it from any thread at any time.
    request.responder = std::make_shared<PageResponder>(
        outbox_, [this] { wake_delivery(); }, page_generation_, parsed.call->id);
    // Non-owning: the runtime is kept until the process ends, so the handle outlives every command task.
    request.app = std::shared_ptr<AppHandle>(std::shared_ptr<void>(), this);
    route(request);
}

// Copies of the responder and the command are taken first, so the catch blocks still have them
// even if a handler changes or moves from the request.
void ShellRuntime::route(InvokeRequest& request) {
    const auto responder = request.responder;
    const std::string command = request.command;
    try {
        // Commands with the "plugin:" prefix are checked against the permission set first, and a
        // refusal is sent as the rejection text.
        if (command.rfind("plugin:", 0) == 0) {
            if (auto refusal = context_.permissions.check(command, request.window_label, /*local=*/true)) {
                responder->reject(*refusal);
                return;
            }
            // "plugin:window|minimize" gives group "window" and name "minimize". Without a '|',
            // the rest is the group and the name is empty, which the built-in groups report as not
            // found.
            const auto bar = command.find('|');
            const std::string group = command.substr(7, bar == std::string::npos ? std::string::npos : bar - 7);
            const std::string name = bar == std::string::npos ? std::string{} : command.substr(bar + 1);
            // An argument fault found while parsing is reported only after the permission check,
            // using the command's short name.
            if (request.argument_fault) {
                responder->reject(invalid_args(request.argument_fault->key, name, request.argument_fault->reason));
                return;
            }
            bool handled = false;
            if (group == "window") {
                handled = run_window_command(name, request);
            } else if (group == "webview") {
                handled = run_webview_command(name, request);
            } else if (group == "event") {
                handled = run_event_command(name, request);
            } else {
                // Any other group goes to the first plugin with that name. A plugin without hooks,
                // or a missing window, counts as not handled.
                for (auto& plugin : plugins_) {
                    if (plugin.name == group && plugin.hooks && window_) {
                        handled = plugin.hooks->handle_command(name, request, *window_);
                        break;
                    }
                }
            }
            if (!handled) responder->reject("Command " + command + " not found");
            return;
        }
        // Non-plugin commands go to the application's handler. An empty handler or a false return
        // gives the same not-found text as plugin commands.
        if (!invoke_handler_ || !invoke_handler_(request)) responder->reject("Command " + command + " not found");
    } catch (const std::exception& error) {
        responder->reject(error.what());
    } catch (...) {
        responder->reject("command " + command + " failed");
    }
}

// Unknown names return false, so route reports them as not found. Most commands resolve with null
// after acting; close answers before it quits, and is_maximized resolves with the current state.
bool ShellRuntime::run_window_command(const std::string& name, InvokeRequest& request) {
    auto& responder = *request.responder;
    if (!window_) return false;
    if (name == "minimize") {
        window_->minimize();
    } else if (name == "toggle_maximize" || name == "internal_toggle_maximize") {
        window_->toggle_maximize();
    } else if (name == "close") {
        responder.resolve(nullptr);
        quit(0);
        return true;
    } else if (name == "is_maximized") {
        responder.resolve(window_->is_maximized());
        return true;
    } else if (name == "start_dragging") {
        window_->begin_move();
    } else {
        return false;
    }
    responder.resolve(nullptr);
    return true;
}

bool ShellRuntime::run_webview_command(const std::string& name, InvokeRequest& request) {
    // set_webview_zoom is the only command in this group, and without a web view it is not found.
    if (name != "set_webview_zoom" || !web_view_) return false;
    std::string error;
    const Json* value = argument(request, "set_webview_zoom", "value", error);
    if (value == nullptr) {
        request.responder->reject(error);
    } else if (!value->is_number()) {
        request.responder->reject(
            invalid_args("value", "set_webview_zoom", "invalid type: " + json_kind(*value) + ", expected f64"));
    } else {
        // Out-of-range levels are clamped, not refused: 3 becomes 2.0 and 0.1 becomes 0.5.
        const double level = std::clamp(value->get<double>(), 0.5, 2.0);
        web_view_->set_zoom(level);
        request.responder->resolve(nullptr);
    }
    return true;
}

// Keeps listeners_ in step with the page's listen and unlisten calls, which deliver_to_page uses
// to tell which events the page listens to.
bool ShellRuntime::run_event_command(const std::string& name, InvokeRequest& request) {
    if (name != "listen" && name != "unlisten") return false;
    std::string error;
    const Json* event = argument(request, name, "event", error);
    // listen names its id "handler" and unlisten names it "eventId".
    const std::string id_key = name == "listen" ? "handler" : "eventId";
    // The id is looked up only when the event was found, so the error text names the first missing
    // key.
    const Json* id = event != nullptr ? argument(request, name, id_key, error) : nullptr;
    if (event == nullptr || id == nullptr) {
        request.responder->reject(error);
        return true;
    }
    if (!event->is_string() || !is_valid_event_name(event->get_ref<const std::string&>())) {
        request.responder->reject(invalid_args(
            "event", name, "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`."));
        return true;
    }
    // The id must be an unsigned 32-bit number: 4294967295 fits, while 4294967296 and -1 are
    // refused.
    if (!id->is_number_unsigned() || id->get<std::uint64_t>() > 0xffffffffu) {
        request.responder->reject(invalid_args(id_key, name, "invalid type: " + json_kind(*id) + ", expected u32"));
        return true;
    }
    const auto listener = static_cast<std::uint32_t>(id->get<std::uint64_t>());
    if (name == "listen") {
        // Listening again with an existing id replaces its event name, and the id is sent back as
        // the answer.
        listeners_[listener] = event->get<std::string>();
        request.responder->resolve(listener);
    } else {
        // Unlistening an unknown id is not an error.
        listeners_.erase(listener);
        request.responder->resolve(nullptr);
    }
    return true;
}

}  // namespace qm::shell
