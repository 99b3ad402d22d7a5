#pragma once
// What the update tests share: running one coroutine to its end, the test server's settings for the update
// functions, and an application handle that records events with their moments and the exit request.
#include <stdlib.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/app_handle.hpp"
#include "commands/update/update_server.hpp"
#include "release_server_process.hpp"

namespace qm::testing {

template <class Result>
Result run_to_end(asio::awaitable<Result> task) {
    asio::io_context context;
    auto result = asio::co_spawn(context, std::move(task), asio::use_future);
    context.run();
    return result.get();
}

// The update functions pointed at the test server with its CA as the only trusted root, and short time-outs.
// Proxies the environment may name are dropped first: the tests talk to 127.0.0.1 directly.
inline commands::UpdateServer test_update_server(const ReleaseServerProcess& server, const std::string& feed_url) {
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "http_proxy", "HTTP_PROXY"}) {
        ::unsetenv(name);
    }
    commands::UpdateServer settings;
    settings.feed_url = feed_url;
    settings.root_certificates = server.ca_pem();
    settings.feed_timeout = std::chrono::seconds(2);
    settings.download_connect_timeout = std::chrono::seconds(2);
    settings.download_timeout = std::chrono::seconds(10);
    return settings;
}

struct RecordedEvent {
    std::string name;
    Json payload;
    std::chrono::steady_clock::time_point moment;
};

class RecordingAppHandle final : public AppHandle {
public:
    void emit(const std::string& event, const Json& payload) override {
        const std::lock_guard lock(mutex_);
        events_.push_back({event, payload, std::chrono::steady_clock::now()});
    }
    AppIdentity identity() const override { return {}; }
    std::filesystem::path app_data_dir() const override { throw std::runtime_error("unknown path"); }
    void exit(int code) override {
        const std::lock_guard lock(mutex_);
        exit_code_ = code;
    }

    std::vector<RecordedEvent> events() const {
        const std::lock_guard lock(mutex_);
        return events_;
    }
    // The payloads alone, as one JSON array.
    Json payloads() const {
        Json all = Json::array();
        for (const RecordedEvent& event : events()) all.push_back(event.payload);
        return all;
    }
    std::optional<int> exit_code() const {
        const std::lock_guard lock(mutex_);
        return exit_code_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<RecordedEvent> events_;
    std::optional<int> exit_code_;
};

}  // namespace qm::testing
