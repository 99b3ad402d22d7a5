/*
 * Turns each input line into a dispatcher call that is answered on one output line. A line is
 * first read as clean text with its arguments left unparsed; otherwise it is parsed as a tree, and
 * a malformed line is refused with whatever id could be read. Each call's LineResponder counts it
 * as pending until its single ok or err line is queued, which wait_for_pending relies on.
 */
#include "app/headless_runner.hpp"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>

#include "base/checked_json.hpp"
#include "base/json_pull.hpp"
#include "shell/request_members.hpp"

namespace qm::app {
namespace {

constexpr std::string_view request_line_shape = "expected {\"id\":N,\"cmd\":\"NAME\",\"args\":{...}}";

class LineResponder final : public Responder {
public:
    LineResponder(std::shared_ptr<HeadlessOutput> output, Json id) : output_(std::move(output)), id_(std::move(id)) {
        output_->call_started();
    }
    // A call whose last owner lets go unanswered still gets one err line, so the pending count
    // returns to zero.
    ~LineResponder() override {
        if (!answered_.test_and_set()) {
            write("err", Json(dropped_call_error));
        }
    }
    // Only the first answer from any thread is written, and later ones are dropped.
    void resolve(const Json& value) override {
        if (!answered_.test_and_set()) write("ok", value);
    }
    void resolve_text(const JsonText& value) override {
        if (!answered_.test_and_set()) write("ok", value);
    }
    void reject(const std::string& text) override {
        if (!answered_.test_and_set()) write("err", Json(text));
    }

private:
    template <class Value>
    void write(std::string_view key, const Value& value) {
        output_->write_pair_line("id", id_, key, value);
        // The line is queued before the call counts as answered, so a flush after wait_for_pending
        // includes it.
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

void HeadlessAppHandle::emit_text(const std::string& event, JsonText payload,
                                  std::optional<std::string> replacement_key) {
    output_->write_event_text(event, payload, std::move(replacement_key));
}

void HeadlessAppHandle::exit(int code) {
    output_->flush();
    std::fflush(nullptr);
    std::_Exit(code);
}

HeadlessRunner::HeadlessRunner(std::shared_ptr<HeadlessOutput> output, Dispatcher& dispatcher,
                               std::shared_ptr<shell::AppHandle> app)
    : output_(std::move(output)), dispatcher_(dispatcher), app_(std::move(app)) {}

void HeadlessRunner::handle_line(const std::string& line) {
    // Lines of only spaces, tabs or carriage returns get no answer.
    if (line.find_first_not_of(" \t\r") == std::string::npos) return;
    // The text path goes first, and when it declines, the tree parse below names the fault.
    if (start_clean_line(line)) return;
    CheckedJson parsed = parse_checked_json(line);
    Json& request = parsed.value;
    const bool well_formed = request.is_object() && request.contains("cmd") && request["cmd"].is_string();
    // A fault inside one argument fails that argument through the dispatcher; anywhere else the line as a whole.
    std::optional<std::string> faulty_argument;
    // When the fault is not below args, this stays empty and the whole line is refused.
    if (parsed.fault) faulty_argument = parsed.fault->member_below("args");
    if (!well_formed || (parsed.fault && !faulty_argument)) {
        const Json id = request.is_object() && request.contains("id") ? request["id"] : Json();
        // A well-formed line carries its parse fault's reason, and any other line gets the
        // expected request shape.
        refuse_line(id, well_formed ? parsed.fault->reason : std::string(request_line_shape));
        return;
    }
    const Json id = request.contains("id") ? request["id"] : Json();
    // The arguments are moved out of the parsed line, not copied: they can hold a thousand write entries.
    InvokeRequest invoke{request["cmd"].get<std::string>(),
                                request.contains("args") ? std::move(request["args"]) : Json::object(), "main",
                                std::make_shared<LineResponder>(output_, id), app_};
    // The dispatcher rejects such a call with the key, the command name and the reason, without
    // running it.
    if (faulty_argument) invoke.argument_fault = ArgumentFault{*faulty_argument, parsed.fault->reason};
    invoke_command(invoke);
}

bool HeadlessRunner::start_clean_line(const std::string& line) {
    std::optional<shell::RequestMembers> request = shell::read_request_members(line, "args");
    if (!request) return false;
    const std::optional<std::string_view> command = request->find("cmd");
    // A cmd that is not a JSON string is left to the tree reader, which refuses it.
    if (!command || JsonPull(*command).peek() != JsonKind::string) return false;
    const std::optional<std::string_view> id = request->find("id");
    const std::optional<std::string_view> args = request->find("args");
    Payload payload = Json::object();
    // Arguments stay as their raw text with the members read from it, and a line without args
    // passes an empty object.
    if (args) payload = ArgumentText{std::string(*args), std::move(request->argument_members)};
    InvokeRequest invoke{JsonPull(*command).read_string(), std::move(payload), "main",
                                std::make_shared<LineResponder>(output_, id ? JsonPull(*id).read_value() : Json()),
                                app_};
    invoke_command(invoke);
    return true;
}

void HeadlessRunner::invoke_command(InvokeRequest& invoke) {
    // Kept before the call, as the dispatcher moves the request's responder away when it takes the
    // call.
    auto responder = invoke.responder;
    if (!dispatcher_.invoke(invoke)) {
        responder->reject("Command " + invoke.command + " not found");
    }
}

void HeadlessRunner::handle_overlong_line() {
    // No id can be given, as the line itself was not kept.
    refuse_line(Json(), "longer than " + std::to_string(max_request_line_bytes) + " bytes");
}

void HeadlessRunner::refuse_line(const Json& id, const std::string& reason) {
    // Written straight to the output without a responder, so it is never counted as a pending
    // call.
    Json answer = Json::object();
    answer["id"] = id;
    answer["err"] = "invalid request line: " + reason;
    output_->write_line(answer);
}

}  // namespace qm::app
