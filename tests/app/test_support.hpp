#pragma once
// Small fakes shared by the app tests: a responder that records its answer, an app handle without a window and
// a shared state on an in-memory database.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/app_handle.hpp"
#include "base/invoke.hpp"
#include "state/app_state.hpp"
#include "storage/setup.hpp"

namespace qm::testing {

struct Answer {
    bool ok = false;
    Json value;  // the result, or the error text as a JSON string
};

class RecordingResponder final : public Responder {
public:
    void resolve(const Json& value) override { settle(Answer{true, value}); }
    void resolve_text(const JsonText& value) override { settle(Answer{true, Json::parse(value.text)}); }
    void reject(const std::string& text) override { settle(Answer{false, Json(text)}); }

    // Waits (bounded) for the answer; a missing answer fails the test that asked.
    std::optional<Answer> wait(std::chrono::seconds limit = std::chrono::seconds(10)) {
        if (future_.wait_for(limit) != std::future_status::ready) return std::nullopt;
        return future_.get();
    }

private:
    // A call is answered once: a second answer is a fault of the code under test.
    void settle(Answer answer) {
        const std::lock_guard lock(mutex_);
        if (settled_) {
            ADD_FAILURE() << "a call was answered twice; the second answer: " << to_json_text(answer.value);
            return;
        }
        settled_ = true;
        promise_.set_value(std::move(answer));
    }
    std::mutex mutex_;
    bool settled_ = false;
    std::promise<Answer> promise_;
    std::future<Answer> future_ = promise_.get_future();
};

inline shell::ShellContext test_context() {
    shell::ShellContext context;
    context.package.name = "Quill Marden";
    context.package.version = shell::SemanticVersion{0, 2, 0};
    context.config.identifier = "com.vorlandindustries.quillmarden";
    return context;
}

class FakeAppHandle final : public shell::AppHandle {
public:
    explicit FakeAppHandle(std::filesystem::path data_dir = {}) : data_dir_(std::move(data_dir)) {}
    void emit(const std::string& event, const Json& payload) override {
        const std::lock_guard lock(mutex_);
        events.emplace_back(event, payload);
    }
    const shell::ShellContext& context() const override { return context_; }
    std::filesystem::path app_data_dir() const override {
        if (data_dir_.empty()) throw std::runtime_error("unknown path");
        return data_dir_;
    }
    void exit(int) override {}

    std::vector<std::pair<std::string, Json>> events;
    // A copy of the events so far, safe while others are still being emitted.
    std::vector<std::pair<std::string, Json>> events_so_far() {
        const std::lock_guard lock(mutex_);
        return events;
    }

private:
    std::mutex mutex_;
    shell::ShellContext context_ = test_context();
    std::filesystem::path data_dir_;
};

inline std::shared_ptr<state::AppState> in_memory_state() {
    return std::make_shared<state::AppState>("/nonexistent/pki",
                                             storage::Database::open(":memory:", storage::kDatabaseOpenFlags));
}

}  // namespace qm::testing
