#pragma once
// The responder of one call from the page: its answer goes into the page's outbox. Any thread may answer; only
// the first answer counts; destroyed unanswered (a task that ended abnormally, a handler that kept nothing), it
// rejects the call with dropped_call_error, so no call of the page is left waiting for ever.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/invoke.hpp"
#include "shell/page_outbox.hpp"

namespace qm::shell {

class PageResponder final : public Responder {
public:
    // `wake` runs (on the answering thread) when the window's thread must be woken to deliver the answer.
    PageResponder(std::shared_ptr<PageOutbox> outbox, std::function<void()> wake, std::uint64_t page_generation,
                  std::uint64_t call_id);
    ~PageResponder() override;
    PageResponder(const PageResponder&) = delete;
    PageResponder& operator=(const PageResponder&) = delete;

    void resolve(const Json& value) override;
    void resolve_text(const JsonText& value) override;
    void reject(const std::string& text) override;

private:
    void answer(bool ok, const Json& value);

    std::shared_ptr<PageOutbox> outbox_;
    std::function<void()> wake_;
    std::uint64_t page_generation_;
    std::uint64_t call_id_;
    std::atomic<bool> answered_{false};
};

}  // namespace qm::shell
