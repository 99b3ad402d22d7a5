// A small program on the shell for display tests and the event benchmark: echo and event commands, a flood of
// events from a worker thread, a dropped responder, and exit.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#include "shell/application.hpp"
#include "shell/generated_context.hpp"
#include "shell/shell_error.hpp"

using namespace qm::shell;

namespace {

// A call's arguments as a tree: the shell hands on the arguments of a clean call as their text.
qm::Json arguments_of(const qm::InvokeRequest& request) {
    if (const auto* text = std::get_if<qm::ArgumentText>(&request.payload)) return qm::Json::parse(text->text);
    return std::get<qm::Json>(request.payload);
}

}  // namespace

int main(int argc, char** argv) {
    RunOptions options;
    bool fail_plugin = false;
    bool fail_setup = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--automation") == 0) options.automation = true;
        if (std::strcmp(argv[i], "--fail-plugin") == 0) fail_plugin = true;
        if (std::strcmp(argv[i], "--fail-setup") == 0) fail_setup = true;
    }
    AppHandle* app_handle = nullptr;
    ApplicationBuilder builder;
    if (fail_plugin) {
        builder.plugin(Plugin{"broken", [](AppHandle&) { throw std::runtime_error("no luck"); }});
    }
    builder.plugin(window_state_plugin())
        .plugin(clipboard_plugin())
        .invoke_handler([&app_handle](qm::InvokeRequest& request) {
            if (request.command == "echo") {
                // Answered from another thread, as the back end's tasks do.
                std::thread([request = std::move(request)] {
                    if (const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&request.payload)) {
                        request.responder->resolve(bytes->size());
                    } else {
                        request.responder->resolve(arguments_of(request));
                    }
                }).detach();
                return true;
            }
            if (request.command == "fail") {
                request.responder->reject("it failed");
                request.responder->resolve("ignored second answer");
                return true;
            }
            if (request.command == "drop") return true;  // never answered
            if (request.command == "tick") {
                const int count = arguments_of(request).value("count", 3);
                std::thread([app = app_handle, count, responder = request.responder] {
                    for (int i = 0; i < count; ++i) app->emit("demo-tick", qm::Json{{"n", i}});
                    responder->resolve(count);
                }).detach();
                return true;
            }
            if (request.command == "flood") {
                // Small events like a busy monitoring subscription's, from a worker thread: all `count` as fast as
                // it can, or `burst` of them every `every_ms` milliseconds. With `hold`, the window's thread waits
                // until the worker is done, so every event is queued before the first can reach the page.
                const qm::Json arguments = arguments_of(request);
                const int count = arguments.value("count", 1000);
                const int burst = std::max(1, arguments.value("burst", count));
                const auto every = std::chrono::milliseconds(arguments.value("every_ms", 0));
                std::thread worker([app = app_handle, count, burst, every, responder = request.responder] {
                    auto next = std::chrono::steady_clock::now();
                    for (int i = 0; i < count; ++i) {
                        if (i > 0 && i % burst == 0) std::this_thread::sleep_until(next += every);
                        app->emit("demo-flood", qm::Json{{"n", i},
                                                         {"key", "sensor-" + std::to_string(i % 1000)},
                                                         {"value", i * 0.25},
                                                         {"status", "Good"},
                                                         {"time", "2025-01-01T00:00:00.000Z"}});
                    }
                    responder->resolve(count);
                });
                if (arguments.value("hold", false)) {
                    worker.join();
                } else {
                    worker.detach();
                }
                return true;
            }
            if (request.command == "quit") {
                request.responder->resolve(nullptr);
                app_handle->exit(arguments_of(request).value("code", 0));
                return true;
            }
            return false;
        })
        .setup([&app_handle, fail_setup](AppHandle& app) {
            if (fail_setup) throw std::runtime_error("setup broke");
            app_handle = &app;
        })
        .options(options);
    try {
        return builder.run(generate_context());
    } catch (const SetupError& error) {
        std::fprintf(stderr, "demo setup: %s\n", error.what());
        return 102;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "demo: %s\n", error.what());
        return 101;
    }
}
