#include "app/headless_output.hpp"

#include <type_traits>

#include "app/json_text_writer.hpp"
#include "base/json_writer.hpp"

namespace qm::app {
namespace {

template <class Second>
std::string pair_line(std::string_view first_key, const Json& first, std::string_view second_key,
                      const Second& second) {
    std::string line;
    JsonWriter json(line);
    json.begin_object();
    json.key(first_key);
    json.value(first);
    json.key(second_key);
    if constexpr (std::is_same_v<Second, JsonText>) {
        // The reply is most of the line: the line grows once, to its exact size, before the reply is copied in.
        line.reserve(line.size() + second.text.size() + 2);
        json.raw(second.text);
    } else {
        json.value(second);
    }
    json.end_object();
    line += '\n';
    return line;
}

// {"event":event,"payload":payload} and its line break, in one string made at its size.
std::string event_line(const std::string& event, std::string_view payload) {
    constexpr std::string_view kBegin = R"({"event":)";
    constexpr std::string_view kPayload = R"(,"payload":)";
    std::string line;
    line.reserve(kBegin.size() + event.size() + 2 + kPayload.size() + payload.size() + 2);
    line += kBegin;
    JsonWriter(line).text(event);
    line += kPayload;
    line += payload;
    line += "}\n";
    return line;
}

}  // namespace

HeadlessOutput::HeadlessOutput(std::ostream& out, std::vector<ReplaceableEvent> replaceable)
    : out_(out), replaceable_(std::move(replaceable)), writer_([this] { write_queued_lines(); }) {}

HeadlessOutput::~HeadlessOutput() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    queued_cv_.notify_one();
    writer_.join();
}

void HeadlessOutput::write_line(const Json& line) {
    std::string text;
    append_json_text(text, line);
    text += '\n';
    enqueue(std::move(text), std::nullopt);
}

void HeadlessOutput::write_pair_line(std::string_view first_key, const Json& first, std::string_view second_key,
                                     const Json& second) {
    enqueue(pair_line(first_key, first, second_key, second), std::nullopt);
}

void HeadlessOutput::write_pair_line(std::string_view first_key, const Json& first, std::string_view second_key,
                                     const JsonText& second) {
    enqueue(pair_line(first_key, first, second_key, second), std::nullopt);
}

void HeadlessOutput::write_event(const std::string& event, const Json& payload) {
    std::string text;
    JsonWriter(text).value(payload);
    enqueue(event_line(event, text), replacement_key(replaceable_, event, payload));
}

void HeadlessOutput::write_event_text(const std::string& event, const JsonText& payload,
                                      std::optional<std::string> key) {
    if (!is_replaceable(replaceable_, event)) key.reset();
    enqueue(event_line(event, payload.text), std::move(key));
}

// The writer is woken only when the queue was empty: otherwise it is awake already, or woken and about to take
// what waits, this line with it.
void HeadlessOutput::enqueue(std::string line, std::optional<std::string> key) {
    bool was_empty = false;
    {
        const std::lock_guard lock(mutex_);
        was_empty = queue_.empty();
        queue_.push(std::move(line), std::move(key));
        ++queued_;
    }
    if (was_empty) queued_cv_.notify_one();
}

void HeadlessOutput::flush() {
    std::unique_lock lock(mutex_);
    const auto target = queued_;
    written_cv_.wait(lock, [&] { return written_ >= target; });
}

// One write per round, however many lines it takes (a lone line, often a large reply, is not copied). The round's
// text is kept for the next round rather than allocated anew, up to a bound so that one burst is not held forever.
void HeadlessOutput::write_at_once(const std::vector<std::string>& lines) {
    if (lines.size() == 1) {
        out_.write(lines.front().data(), static_cast<std::streamsize>(lines.front().size()));
        return;
    }
    constexpr std::size_t kKeptRoundBytes = std::size_t{4} << 20;
    std::size_t size = 0;
    for (const auto& line : lines) size += line.size();
    round_text_.clear();
    round_text_.reserve(size);
    for (const auto& line : lines) round_text_ += line;
    out_.write(round_text_.data(), static_cast<std::streamsize>(round_text_.size()));
    if (round_text_.capacity() > kKeptRoundBytes) std::string().swap(round_text_);
}

// Takes everything queued at once and writes it without the lock, so that queuing never waits for the reader. Lines
// taken are beyond replacement; what is queued meanwhile waits for the next round.
void HeadlessOutput::write_queued_lines() {
    std::unique_lock lock(mutex_);
    while (true) {
        queued_cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;  // stopping, and everything written
        const auto taken_up_to = queued_;
        const auto lines = queue_.take_all();
        lock.unlock();
        write_at_once(lines);
        out_.flush();
        lock.lock();
        written_ = taken_up_to;
        written_cv_.notify_all();
    }
}

void HeadlessOutput::call_started() {
    const std::lock_guard lock(mutex_);
    ++pending_calls_;
}

void HeadlessOutput::call_answered() {
    {
        const std::lock_guard lock(mutex_);
        --pending_calls_;
    }
    answered_cv_.notify_all();
}

void HeadlessOutput::wait_until_all_answered() {
    std::unique_lock lock(mutex_);
    answered_cv_.wait(lock, [this] { return pending_calls_ == 0; });
}

}  // namespace qm::app
