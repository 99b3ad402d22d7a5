/*
 * Checks PageResponder against a shared outbox and a wake counter: a responder dropped unanswered
 * queues a rejection, and only its first answer is sent.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "listener_checks.hpp"
#include "shell/page_responder.hpp"

namespace qm::shell {
namespace {

using testing::everyone;

struct Fixture {
    std::shared_ptr<PageOutbox> outbox = std::make_shared<PageOutbox>();
    int wakes = 0;

    // Page 1 matches the page script() takes batches for, so answers are not dropped as stale. The
    // wake lambda captures this, so the fixture must outlive its responders.
    std::shared_ptr<Responder> responder(std::uint64_t call_id) {
        return std::make_shared<PageResponder>(
            outbox, [this] { ++wakes; }, 1, call_id);
    }
    std::string script() {
        auto batch = outbox->take_batch(1, everyone);
        return batch ? batch->script : std::string();
    }
};

TEST(PageResponder, ADroppedResponderRejectsTheCall) {
    Fixture fixture;
    fixture.responder(5).reset();
    EXPECT_EQ(fixture.wakes, 1);
    EXPECT_EQ(
        fixture.script(),
        R"(window.__QM_IPC__&&window.__QM_IPC__.__deliver([[5,false,"command was dropped without an answer"]],[]);)");
}

TEST(PageResponder, OnlyTheFirstAnswerCountsAndAnAnsweredCallIsNotRejectedWhenDropped) {
    Fixture fixture;
    auto responder = fixture.responder(6);
    responder->resolve(Json{{"ok", true}});
    responder->reject("too late");
    responder.reset();
    // The later reject and the drop add nothing: there is one wake and one answer.
    EXPECT_EQ(fixture.wakes, 1);
    EXPECT_EQ(fixture.script(), R"(window.__QM_IPC__&&window.__QM_IPC__.__deliver([[6,true,{"ok":true}]],[]);)");
}

}  // namespace
}  // namespace qm::shell
