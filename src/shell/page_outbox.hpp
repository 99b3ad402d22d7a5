#pragma once
// What waits for the window's thread on its way to the page: answers to page calls and events. The window's
// thread takes it in batches, one script per batch, with one batch in flight at a time: the next batch is taken
// only once the page has run the previous one, so a flood of events never queues up inside the web view, and
// an answer added meanwhile goes out in the very next batch, ahead of every event still waiting. While the page
// is slow, a waiting event that a newer one replaces (the latest value of one source) is dropped, so what waits
// stays bounded by the number of sources, the calls and the other events.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "base/replaceable_event.hpp"
#include "shell/replacing_queue.hpp"

namespace qm::shell {

struct OutboxLimits {
    // A batch holds at most this many entries and, unless its first entry alone is larger, this many bytes of
    // script: the page's share of one main-loop turn stays bounded, so it keeps drawing and taking input. The
    // page takes one batch per drawn frame at best, and a busy view may draw only ten frames a second: a batch
    // must then carry well over a thousand events, or a stream of 10,000 values a second queues up here for
    // good. 4,096 data-change events make about 700 KiB of script and take the page some 30 ms to run.
    std::size_t max_entries = 4096;
    std::size_t max_bytes = 1024 * 1024;
};

struct PageBatch {
    std::uint64_t sequence = 0;  // hand back to batch_done()
    std::string script;          // window.__QM_IPC__.__deliver([answers...],[events...]); a value that holds an
                                 // integer of 16 digits or more goes as its JSON text in a string, and its entry
                                 // ends with a 1: [id,ok,"text",1], ["event","text",1]
    std::size_t answers = 0;
    std::size_t events = 0;
};

class PageOutbox {
public:
    // True when the page has a listener for the event.
    using ListenerCheck = std::function<bool(const std::string& event)>;

    // A waiting event that one of `replaceable` names is replaced by a newer one with the same key.
    explicit PageOutbox(OutboxLimits limits = {}, std::vector<ReplaceableEvent> replaceable = {})
        : limits_(limits), replaceable_(std::move(replaceable)) {}

    // Any thread. Each returns true when the caller must wake the window's thread to call take_batch(): true at
    // most once until then, and never while a batch is in flight (batch_done() tells the window's thread instead).
    // The JSON text is made on the calling thread.
    bool add_answer(std::uint64_t page_generation, std::uint64_t call_id, bool ok, const Json& value);
    // A successful answer already written as JSON text.
    bool add_answer(std::uint64_t page_generation, std::uint64_t call_id, const JsonText& value);
    bool add_event(const std::string& event, const Json& payload);
    // An event already written, with its replacement key (see AppHandle::emit_text).
    bool add_event_text(const std::string& event, const JsonText& payload, std::optional<std::string> key);

    // Window's thread. The next batch for the page of `page_generation`: answers first (those for an older page
    // are dropped), then events in the order they were added (those nobody listens to are dropped, and so are
    // those a newer one replaced while they waited), within the limits. Nothing when no batch is in flight and
    // nothing is left to send; the batch is then in flight until batch_done() or page_replaced().
    std::optional<PageBatch> take_batch(std::uint64_t page_generation, const ListenerCheck& has_listener);

    // Window's thread: the page ran the batch `sequence` (or failed to). True when more waits and the caller
    // must call take_batch() again, on a later main-loop turn. A stale sequence is ignored.
    bool batch_done(std::uint64_t sequence);

    // Window's thread: the page went away (new document, ended web process); a batch in flight will not be
    // reported. True when more waits and the caller must call take_batch() again.
    bool page_replaced();

private:
    struct Answer {
        std::uint64_t page_generation;
        std::string text;  // [id,ok,value]
    };
    struct Event {
        std::string name;
        std::string text;  // ["name",payload]
    };

    bool add_answer_text(std::uint64_t page_generation, std::string text);  // text: [id,ok,value]
    bool add_event_entry(Event event, std::optional<std::string> key);
    bool queued_locked();  // after adding an entry: does the window's thread need waking?
    bool more_locked();    // after a batch ended: is another take_batch() needed?

    const OutboxLimits limits_;
    const std::vector<ReplaceableEvent> replaceable_;
    std::mutex mutex_;
    std::deque<Answer> answers_;
    ReplacingQueue<Event> events_;
    bool wake_pending_ = false;
    bool in_flight_ = false;
    std::uint64_t sequence_ = 0;
};

}  // namespace qm::shell
