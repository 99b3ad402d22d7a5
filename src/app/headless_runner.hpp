#pragma once
// The headless command runner: one JSON request per input line, one JSON answer or event per output line.
//   in:  {"id":N,"cmd":"NAME","args":{...}}
//   out: {"id":N,"ok":RESULT} | {"id":N,"err":"TEXT"} | {"event":"NAME","payload":PAYLOAD}
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/dispatcher.hpp"
#include "app/headless_output.hpp"
#include "shell/app_handle.hpp"

namespace qm::app {

// The longest request line that is read: 64 MiB.
inline constexpr std::size_t max_request_line_bytes = std::size_t{64} << 20;

class HeadlessAppHandle final : public shell::AppHandle {
public:
    HeadlessAppHandle(std::shared_ptr<HeadlessOutput> output, shell::ShellContext context,
                      std::filesystem::path data_dir);

    void emit(const std::string& event, const Json& payload) override;
    void emit_text(const std::string& event, JsonText payload, std::optional<std::string> replacement_key) override;
    const shell::ShellContext& context() const override { return context_; }
    std::filesystem::path app_data_dir() const override { return data_dir_; }
    // Writes every line queued before it, then ends the process.
    void exit(int code) override;

private:
    std::shared_ptr<HeadlessOutput> output_;
    shell::ShellContext context_;
    std::filesystem::path data_dir_;
};

class HeadlessRunner {
public:
    // The dispatcher must outlive the runner.
    HeadlessRunner(std::shared_ptr<HeadlessOutput> output, Dispatcher& dispatcher,
                   std::shared_ptr<shell::AppHandle> app);

    // Starts the request of one input line; malformed lines are answered with an error line.
    void handle_line(const std::string& line);
    // Answers a line that was longer than max_request_line_bytes (and was not kept).
    void handle_overlong_line();
    void wait_for_pending() { output_->wait_until_all_answered(); }

private:
    // Starts the request of a line that is one clean JSON object with a command name, reading its arguments as text
    // (no tree); false leaves the line to the tree reader, which also names what is wrong with it.
    bool start_clean_line(const std::string& line);
    void invoke_command(InvokeRequest& invoke);
    void refuse_line(const Json& id, const std::string& reason);

    std::shared_ptr<HeadlessOutput> output_;
    Dispatcher& dispatcher_;
    std::shared_ptr<shell::AppHandle> app_;
};

}  // namespace qm::app
