#include "app/headless_runner.hpp"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace qm::app {
namespace {

class LineResponder final : public shell::Responder {
public:
    LineResponder(std::shared_ptr<HeadlessOutput> output, Json id) : output_(std::move(output)), id_(std::move(id)) {
        output_->call_started();
    }
    ~LineResponder() override {
        if (!answered_.test_and_set()) {
            write("err", Json(shell::dropped_call_error));
        }
    }
    void resolve(const Json& value) override {
        if (!answered_.test_and_set()) write("ok", value);
    }
    void reject(const std::string& text) override {
        if (!answered_.test_and_set()) write("err", Json(text));
    }

private:
    void write(std::string_view key, const Json& value) {
        output_->write_pair_line("id", id_, key, value);
        output_->call_answered();
    }

    std::shared_ptr<HeadlessOutput> output_;
    Json id_;
    std::atomic_flag answered_;
};

}  // namespace

HeadlessAppHandle::HeadlessAppHandle(std::shared_ptr<HeadlessOutput> output, shell::ShellContext context,
                                     std::filesystem::path data_dir)
    : output_(std::move(output)), context_(std::move(context)), data_dir_(std::move(data_dir)) {}

void HeadlessAppHandle::emit(const std::string& event, const Json& payload) { output_->write_event(event, payload); }

void HeadlessAppHandle::exit(int code) {
    output_->flush();
    std::fflush(nullptr);
    std::_Exit(code);
}

HeadlessRunner::HeadlessRunner(std::shared_ptr<HeadlessOutput> output, Dispatcher& dispatcher,
                               std::shared_ptr<shell::AppHandle> app)
    : output_(std::move(output)), dispatcher_(dispatcher), app_(std::move(app)) {}

void HeadlessRunner::handle_line(const std::string& line) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) return;
    Json request = Json::parse(line, nullptr, false);
    if (request.is_discarded() || !request.is_object() || !request.contains("cmd") || !request["cmd"].is_string()) {
        Json answer = Json::object();
        answer["id"] = request.is_object() && request.contains("id") ? request["id"] : Json();
        answer["err"] = "invalid request line: expected {\"id\":N,\"cmd\":\"NAME\",\"args\":{...}}";
        output_->write_line(answer);
        return;
    }
    const Json id = request.contains("id") ? request["id"] : Json();
    // The arguments are moved out of the parsed line, not copied: they can hold a thousand write entries.
    shell::InvokeRequest invoke{request["cmd"].get<std::string>(),
                                request.contains("args") ? std::move(request["args"]) : Json::object(), "main",
                                std::make_shared<LineResponder>(output_, id), app_};
    auto responder = invoke.responder;
    if (!dispatcher_.invoke(invoke)) {
        responder->reject("Command " + invoke.command + " not found");
    }
}

}  // namespace qm::app
