#pragma once
// The headless runner's standard output: answers and events are queued by whichever thread makes them and written
// one a line by a thread of the output's own, so that no session, keep-alive or Publish ever waits for the
// reader. While the reader is slow, a waiting event that a newer one replaces (a node's latest value) is dropped
// and the newer one joins at the back: the lines written keep the order in which they were queued, and what waits
// stays bounded by the number of monitored nodes, the calls and the other events.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/json.hpp"
#include "base/replaceable_event.hpp"
#include "shell/replacing_queue.hpp"

namespace qm::app {

class HeadlessOutput {
public:
    // A waiting event that one of `replaceable` names is replaced by a newer one with the same key.
    explicit HeadlessOutput(std::ostream& out, std::vector<ReplaceableEvent> replaceable = {});
    // Writes what is still queued, then stops the writer.
    ~HeadlessOutput();
    HeadlessOutput(const HeadlessOutput&) = delete;
    HeadlessOutput& operator=(const HeadlessOutput&) = delete;

    // Any thread; the text is made on the calling thread and queued.
    void write_line(const Json& line);
    // {"first_key":first,"second_key":second} as one line, without copying the values into a new object: a reply
    // can be a large tree (a browse of thousands of children).
    void write_pair_line(std::string_view first_key, const Json& first, std::string_view second_key,
                         const Json& second);
    // The same with the second value already written.
    void write_pair_line(std::string_view first_key, const Json& first, std::string_view second_key,
                         const JsonText& second);
    // {"event":event,"payload":payload}
    void write_event(const std::string& event, const Json& payload);
    // The same with the payload already written and its replacement key (see AppHandle::emit_text).
    void write_event_text(const std::string& event, const JsonText& payload, std::optional<std::string> key);

    // Returns once every line queued before the call is written and flushed; for the exits of the program.
    void flush();

    // Counts the calls that are still waiting for their answer.
    void call_started();
    void call_answered();
    void wait_until_all_answered();

private:
    void enqueue(std::string line, std::optional<std::string> key);
    void write_queued_lines();
    void write_at_once(const std::vector<std::string>& lines);

    std::ostream& out_;
    const std::vector<ReplaceableEvent> replaceable_;
    std::string round_text_;  // the writer's: the lines of one round put together, kept between rounds

    std::mutex mutex_;
    std::condition_variable queued_cv_;   // the writer waits for lines or the stop
    std::condition_variable written_cv_;  // flush() waits for the writer
    shell::ReplacingQueue<std::string> queue_;
    std::uint64_t queued_ = 0;   // lines queued so far
    std::uint64_t written_ = 0;  // of those, written and flushed or replaced
    bool stopping_ = false;

    std::condition_variable answered_cv_;
    std::size_t pending_calls_ = 0;

    std::thread writer_;  // last: started once everything above exists
};

}  // namespace qm::app
