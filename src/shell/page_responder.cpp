/*
 * Turns the answer to one page call into an outbox entry, and runs the wake hook when the outbox
 * says the window's thread needs waking. Each path goes through the atomic flag, so whichever of
 * resolve, resolve_text, reject or the destructor comes first is the only one that counts.
 */
#include "shell/page_responder.hpp"

#include <cstdio>
#include <exception>

namespace qm::shell {

PageResponder::PageResponder(std::shared_ptr<PageOutbox> outbox, std::function<void()> wake,
                             std::uint64_t page_generation, std::uint64_t call_id)
    : outbox_(std::move(outbox)), wake_(std::move(wake)), page_generation_(page_generation), call_id_(call_id) {}

PageResponder::~PageResponder() {
    try {
        // Does nothing if the call was already answered. A destructor must not throw, so any
        // failure to queue the rejection is only logged.
        answer(false, Json(dropped_call_error));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "shell: a dropped call could not be answered: %s\n", error.what());
    } catch (...) {
        std::fprintf(stderr, "shell: a dropped call could not be answered\n");
    }
}

void PageResponder::resolve(const Json& value) { answer(true, value); }

void PageResponder::resolve_text(const JsonText& value) {
    // exchange reads and sets the flag in one step, so two threads answering at once still produce
    // a single entry.
    if (answered_.exchange(true)) return;
    if (outbox_->add_answer(page_generation_, call_id_, value) && wake_) wake_();
}

void PageResponder::reject(const std::string& text) { answer(false, Json(text)); }

void PageResponder::answer(bool ok, const Json& value) {
    if (answered_.exchange(true)) return;
    if (outbox_->add_answer(page_generation_, call_id_, ok, value) && wake_) wake_();
}

}  // namespace qm::shell
