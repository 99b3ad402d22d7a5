#pragma once
// The headless command runner: one JSON request per input line, one JSON answer or event per output line.
//   in:  {"id":N,"cmd":"NAME","args":{...}}
//   out: {"id":N,"ok":RESULT} | {"id":N,"err":"TEXT"} | {"event":"NAME","payload":PAYLOAD}
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>

#include "app/dispatcher.hpp"
#include "shell/app_handle.hpp"

namespace qm::app {

// Serialises output lines and counts the calls that are still waiting for their answer.
class HeadlessOutput {
public:
    explicit HeadlessOutput(std::ostream& out) : out_(out) {}

    void write_line(const Json& line);
    // Writes {"first_key":first,"second_key":second} as one line without copying the values into a new object:
    // a reply can be a large tree (a browse of thousands of children).
    void write_pair_line(std::string_view first_key, const Json& first, std::string_view second_key,
                         const Json& second);
    void call_started();
    void call_answered();
    void wait_until_all_answered();

private:
    // Writes line_; the caller holds the lock, so that lines of different threads never interleave.
    void write_held_line();

    std::ostream& out_;
    std::mutex mutex_;
    // The line being written, built under the lock: it keeps its capacity from line to line, so a large reply is
    // not copied again and again into ever larger fresh memory as it grows.
    std::string line_;
    std::condition_variable answered_;
    std::size_t pending_ = 0;
};

class HeadlessAppHandle final : public shell::AppHandle {
public:
    HeadlessAppHandle(std::shared_ptr<HeadlessOutput> output, shell::ShellContext context,
                      std::filesystem::path data_dir);

    void emit(const std::string& event, const Json& payload) override;
    const shell::ShellContext& context() const override { return context_; }
    std::filesystem::path app_data_dir() const override { return data_dir_; }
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
    void wait_for_pending() { output_->wait_until_all_answered(); }

private:
    std::shared_ptr<HeadlessOutput> output_;
    Dispatcher& dispatcher_;
    std::shared_ptr<shell::AppHandle> app_;
};

}  // namespace qm::app
