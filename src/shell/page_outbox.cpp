#include "shell/page_outbox.hpp"

#include <string_view>
#include <utility>
#include <vector>

#include "base/json_writer.hpp"

namespace qm::shell {
namespace {

constexpr std::string_view script_head = "window.__QM_IPC__&&window.__QM_IPC__.__deliver([";
constexpr std::string_view script_middle = "],[";
constexpr std::string_view script_tail = "]);";

// Whether the JSON text holds an integer literal of 16 digits or more, which the page's script engine would read
// as a rounded double (beyond 2^53). Digits after a decimal point or before an exponent belong to a double and do
// not count; a run inside a string does, which only costs that entry the text form. Looks at every 16th byte
// until one is a digit, so that the common text costs a few probes.
bool holds_long_integer(std::string_view json) {
    constexpr std::size_t kLongRun = 16;
    const auto digit = [&](std::size_t index) { return json[index] >= '0' && json[index] <= '9'; };
    std::size_t probe = kLongRun - 1;  // the last byte of the first place a run could take
    while (probe < json.size()) {
        if (!digit(probe)) {
            probe += kLongRun;
            continue;
        }
        std::size_t first = probe;
        while (first > 0 && digit(first - 1)) --first;
        std::size_t last = probe;
        while (last + 1 < json.size() && digit(last + 1)) ++last;
        const bool fraction = first > 0 && json[first - 1] == '.';
        const bool double_part =
            last + 1 < json.size() && (json[last + 1] == '.' || json[last + 1] == 'e' || json[last + 1] == 'E');
        if (last - first + 1 >= kLongRun && !fraction && !double_part) return true;
        probe = last + 1 + kLongRun;
    }
    return false;
}

// A value goes into the script as itself, or, when it holds a long integer, as its JSON text in a string followed
// by a marker element: the page then reads that text itself and keeps every digit.
void append_value(std::string& entry, std::string_view json) {
    if (!holds_long_integer(json)) {
        entry += json;
        return;
    }
    entry += to_json_text(Json(std::string(json)));
    entry += ",1";
}

void append_list(std::string& script, const std::vector<std::string>& texts) {
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) script += ',';
        script += texts[i];
    }
}

}  // namespace

bool PageOutbox::add_answer(std::uint64_t page_generation, std::uint64_t call_id, bool ok, const Json& value) {
    std::string text = "[" + std::to_string(call_id) + (ok ? ",true," : ",false,");
    if (ok) {
        append_value(text, to_json_text(value));
    } else {
        text += to_json_text(value);  // an error text: the page takes it as it is
    }
    text += ']';
    return add_answer_text(page_generation, std::move(text));
}

bool PageOutbox::add_answer(std::uint64_t page_generation, std::uint64_t call_id, const JsonText& value) {
    std::string text = "[" + std::to_string(call_id) + ",true,";
    append_value(text, value.text);
    text += ']';
    return add_answer_text(page_generation, std::move(text));
}

bool PageOutbox::add_answer_text(std::uint64_t page_generation, std::string text) {
    std::lock_guard lock(mutex_);
    answers_.push_back(Answer{page_generation, std::move(text)});
    return queued_locked();
}

bool PageOutbox::add_event(const std::string& event, const Json& payload) {
    std::string text = "[" + to_json_text(Json(event)) + ",";
    append_value(text, to_json_text(payload));
    text += ']';
    return add_event_entry(Event{event, std::move(text)}, replacement_key(replaceable_, event, payload));
}

bool PageOutbox::add_event_text(const std::string& event, const JsonText& payload, std::optional<std::string> key) {
    if (!is_replaceable(replaceable_, event)) key.reset();
    std::string text;
    text.reserve(event.size() + payload.text.size() + 5);
    text += '[';
    JsonWriter(text).text(event);
    text += ',';
    append_value(text, payload.text);
    text += ']';
    return add_event_entry(Event{event, std::move(text)}, std::move(key));
}

bool PageOutbox::add_event_entry(Event event, std::optional<std::string> key) {
    std::lock_guard lock(mutex_);
    events_.push(std::move(event), std::move(key));
    return queued_locked();
}

std::optional<PageBatch> PageOutbox::take_batch(std::uint64_t page_generation, const ListenerCheck& has_listener) {
    std::vector<std::string> answers;
    std::vector<std::string> events;
    PageBatch batch;
    {
        std::lock_guard lock(mutex_);
        wake_pending_ = false;
        if (in_flight_) return std::nullopt;
        std::size_t bytes = 0;
        const auto fits = [&](const std::string& text) {
            if (answers.empty() && events.empty()) return true;  // one entry always goes, however large
            return answers.size() + events.size() < limits_.max_entries && bytes + text.size() + 1 <= limits_.max_bytes;
        };
        while (!answers_.empty()) {
            Answer& answer = answers_.front();
            if (answer.page_generation == page_generation) {
                if (!fits(answer.text)) break;
                bytes += answer.text.size() + 1;
                answers.push_back(std::move(answer.text));
            }
            answers_.pop_front();
        }
        // Events wait while answers are left over: those go first in the next batch.
        while (answers_.empty() && !events_.empty()) {
            Event& event = events_.front();
            if (has_listener(event.name)) {
                if (!fits(event.text)) break;
                bytes += event.text.size() + 1;
                events.push_back(std::move(event.text));
            }
            events_.pop_front();
        }
        if (answers.empty() && events.empty()) return std::nullopt;
        in_flight_ = true;
        batch.sequence = ++sequence_;
    }
    batch.answers = answers.size();
    batch.events = events.size();
    std::size_t size = script_head.size() + script_middle.size() + script_tail.size();
    for (const auto& text : answers) size += text.size() + 1;
    for (const auto& text : events) size += text.size() + 1;
    batch.script.reserve(size);
    batch.script += script_head;
    append_list(batch.script, answers);
    batch.script += script_middle;
    append_list(batch.script, events);
    batch.script += script_tail;
    return batch;
}

bool PageOutbox::batch_done(std::uint64_t sequence) {
    std::lock_guard lock(mutex_);
    if (!in_flight_ || sequence != sequence_) return false;
    in_flight_ = false;
    return more_locked();
}

bool PageOutbox::page_replaced() {
    std::lock_guard lock(mutex_);
    if (!in_flight_) return false;
    in_flight_ = false;
    return more_locked();
}

bool PageOutbox::queued_locked() {
    if (in_flight_ || wake_pending_) return false;
    wake_pending_ = true;
    return true;
}

bool PageOutbox::more_locked() {
    if (answers_.empty() && events_.empty()) return false;
    return queued_locked();
}

}  // namespace qm::shell
