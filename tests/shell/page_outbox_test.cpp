#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "listener_checks.hpp"
#include "shell/page_outbox.hpp"

namespace qm::shell {
namespace {

constexpr std::string_view head = "window.__QM_IPC__&&window.__QM_IPC__.__deliver(";
constexpr std::string_view tail = ");";

// The two lists of a batch script: [answers, events].
Json lists_of(const std::string& script) {
    EXPECT_TRUE(script.starts_with(head) && script.ends_with(tail)) << script;
    const auto arguments = script.substr(head.size(), script.size() - head.size() - tail.size());
    return Json::parse("[" + arguments + "]");
}

using testing::everyone;

TEST(PageOutbox, OneScriptWithRepliesFirstAndEventsInEmitOrder) {
    PageOutbox outbox;
    outbox.add_event("tick", Json{{"n", 0}});
    outbox.add_answer(1, 7, true, Json{{"x", 1}});
    outbox.add_event("tick", Json{{"n", 1}});
    outbox.add_answer(1, 8, false, Json("it failed"));
    outbox.add_answer(1, 9, JsonText{R"([{"n":2}])"});  // a reply written as text
    outbox.add_answer(0, 10, JsonText{"1"});            // for an older page

    const auto batch = outbox.take_batch(1, everyone);
    ASSERT_TRUE(batch);
    EXPECT_EQ(batch->script,
              R"(window.__QM_IPC__&&window.__QM_IPC__.__deliver([[7,true,{"x":1}],[8,false,"it failed"],)"
              R"([9,true,[{"n":2}]]],[["tick",{"n":0}],["tick",{"n":1}]]);)");
    EXPECT_EQ(batch->answers, 3u);
    EXPECT_EQ(batch->events, 2u);
}

TEST(PageOutbox, TextsStayJsonWhateverTheyHold) {
    PageOutbox outbox;
    outbox.add_answer(1, 4, false, Json("it's \"quoted\"\n</script>"));
    outbox.add_event("data-change", Json{{"v", nullptr}, {"s", std::string("\xff\xfe")}});  // invalid UTF-8
    const auto lists = lists_of(outbox.take_batch(1, everyone)->script);
    EXPECT_EQ(lists[0][0][2], "it's \"quoted\"\n</script>");
    EXPECT_EQ(lists[1][0][0], "data-change");
    EXPECT_TRUE(lists[1][0][1]["v"].is_null());
    EXPECT_EQ(lists[1][0][1]["s"], "\xEF\xBF\xBD\xEF\xBF\xBD");  // each bad byte replaced
}

TEST(PageOutbox, ValuesWithLongIntegersGoAsTextThatKeepsEveryDigit) {
    struct Case {
        const char* name;
        std::string json;  // the value: a reply and an event payload
        bool as_text;
    };
    const std::vector<Case> cases = {
        {"Int64 beyond 2^53", R"({"node_id":"ns=2;s=Int64","value":-9007199254740993})", true},
        {"UInt64 max in a list", R"([1,18446744073709551615])", true},
        {"sixteen digits", R"({"value":1000000000000000})", true},
        {"fifteen digits", R"({"value":-999999999999999})", false},
        {"a double's long fraction", R"({"value":0.30000000000000004})", false},
        {"a double's long mantissa", R"({"value":1.2345678901234567e+300})", false},
        {"digits inside a text", R"({"node_id":"ns=2;i=12345678901234567","value":1})", true},
        {"the whole text one integer", "9007199254740993", true},
        {"a long fraction, then a long integer", R"([0.12345678901234568,-9007199254740993])", true},
        {"short runs only", R"([1.5,12,123456789012345,"2026-12-15T15:00:00.123Z"])", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageOutbox outbox;
        outbox.add_answer(1, 1, true, Json::parse(c.json));
        outbox.add_answer(1, 2, JsonText{c.json});
        outbox.add_answer(1, 3, false, Json("node 'ns=2;i=12345678901234567' not found"));  // an error stays a text
        outbox.add_event("data-change", Json::parse(c.json));
        outbox.add_event_text("data-change", JsonText{c.json}, std::nullopt);
        const std::string quoted = to_json_text(Json(c.json));
        const std::string value = c.as_text ? quoted + ",1" : c.json;
        EXPECT_EQ(outbox.take_batch(1, everyone)->script,
                  std::string(head) + "[[1,true," + value + "],[2,true," + value +
                      R"(],[3,false,"node 'ns=2;i=12345678901234567' not found"]],)" + "[[\"data-change\"," + value +
                      "],[\"data-change\"," + value + "]]" + std::string(tail));
    }
}

TEST(PageOutbox, DropsEventsNobodyListensToAndAnswersForAnOlderPage) {
    PageOutbox outbox;
    outbox.add_answer(1, 1, true, Json("old page"));
    outbox.add_answer(2, 2, true, Json("this page"));
    outbox.add_event("unheard", Json(1));
    outbox.add_event("heard", Json(2));
    const auto batch = outbox.take_batch(2, [](const std::string& event) { return event == "heard"; });
    ASSERT_TRUE(batch);
    EXPECT_EQ(lists_of(batch->script), Json::parse(R"([[[2,true,"this page"]],[["heard",2]]])"));

    // Nothing left to send: no batch, nothing in flight, and the next entry wakes the window's thread again.
    PageOutbox unheard;
    EXPECT_TRUE(unheard.add_event("unheard", Json(1)));
    EXPECT_FALSE(unheard.take_batch(2, [](const std::string&) { return false; }));
    EXPECT_TRUE(unheard.add_event("unheard", Json(2)));
}

TEST(PageOutbox, BatchesStayWithinTheirLimitsAndKeepTheOrder) {
    struct Case {
        const char* name;
        OutboxLimits limits;
        int answers;
        int events;
        std::vector<std::pair<std::size_t, std::size_t>> batches;  // answers, events of each batch
    };
    const std::vector<Case> cases = {
        {"entry limit", {3, 1 << 20}, 2, 5, {{2, 1}, {0, 3}, {0, 1}}},
        {"answers beyond the limit go first in the next batch", {2, 1 << 20}, 3, 2, {{2, 0}, {1, 1}, {0, 1}}},
        // Each event's text is ["e",N] (7 bytes) plus a comma: 20 bytes hold two.
        {"byte limit", {100, 20}, 0, 5, {{0, 2}, {0, 2}, {0, 1}}},
        {"an entry larger than the limit still goes, alone", {100, 3}, 0, 2, {{0, 1}, {0, 1}}},
    };
    for (const auto& test : cases) {
        PageOutbox outbox(test.limits);
        for (int i = 0; i < test.answers; ++i) outbox.add_answer(1, static_cast<std::uint64_t>(i), true, Json(i));
        for (int i = 0; i < test.events; ++i) outbox.add_event("e", Json(i));
        int next_answer = 0;
        int next_event = 0;
        for (const auto& [answers, events] : test.batches) {
            const auto batch = outbox.take_batch(1, everyone);
            ASSERT_TRUE(batch) << test.name;
            EXPECT_EQ(batch->answers, answers) << test.name;
            EXPECT_EQ(batch->events, events) << test.name;
            const auto lists = lists_of(batch->script);
            for (const auto& answer : lists[0]) EXPECT_EQ(answer[0], next_answer++) << test.name;
            for (const auto& event : lists[1]) EXPECT_EQ(event[1], next_event++) << test.name;
            outbox.batch_done(batch->sequence);
        }
        EXPECT_FALSE(outbox.take_batch(1, everyone)) << test.name;
        EXPECT_EQ(next_answer, test.answers) << test.name;
        EXPECT_EQ(next_event, test.events) << test.name;
    }
}

// A busy view takes about ten batches a second. A second of 1,000 values polled every 100 ms must fit into a few
// of them, or the stream queues up faster than the page takes it and never drains.
TEST(PageOutbox, DefaultLimitsCarryASecondOfLiveValuesInThreeBatches) {
    PageOutbox outbox;
    for (int i = 0; i < 10'000; ++i) {
        outbox.add_event("data-change", Json{{"connection_id", "0a6c2f4e-9d1b-4c47-8a55-3f0e6b2d9c81"},
                                             {"node_id", "ns=2;s=Monitoring.Fast." + std::to_string(i % 1000)},
                                             {"value", i},
                                             {"status", "Good"},
                                             {"source_timestamp", "2026-12-14T21:26:25.007650700+00:00"}});
    }
    std::size_t batches = 0;
    std::size_t events = 0;
    while (const auto batch = outbox.take_batch(1, everyone)) {
        ++batches;
        events += batch->events;
        outbox.batch_done(batch->sequence);
    }
    EXPECT_EQ(events, 10'000u);
    EXPECT_LE(batches, 3u);
}

// A page that takes long over a batch gets each node's latest value, not every value that came meanwhile; the
// rest keeps its order, and the batch in flight is not touched.
TEST(PageOutbox, WhileThePageIsBusyANodesNewerValueReplacesTheWaitingOne) {
    PageOutbox outbox({}, {{"data-change", {"connection_id", "node_id"}}});
    const auto value = [](const char* node, int n) {
        return Json{{"connection_id", "c1"}, {"node_id", node}, {"value", n}};
    };
    outbox.add_event("data-change", value("n1", 0));
    const auto busy = outbox.take_batch(1, everyone);
    ASSERT_TRUE(busy);
    outbox.add_event("data-change", value("n1", 1));
    outbox.add_answer(1, 5, true, Json(nullptr));
    outbox.add_event("data-change", value("n2", 1));
    for (int n = 2; n < 10'000; ++n) outbox.add_event("data-change", value("n1", n));
    outbox.add_event("connection-status", Json{{"connection_id", "c1"}, {"node_id", "n1"}});
    outbox.add_event("data-change", value("n1", 10'000));

    EXPECT_EQ(lists_of(busy->script)[1], Json::array({Json::array({"data-change", value("n1", 0)})}));
    ASSERT_TRUE(outbox.batch_done(busy->sequence));
    const auto next = outbox.take_batch(1, everyone);
    ASSERT_TRUE(next);
    EXPECT_EQ(
        lists_of(next->script),
        Json::array({Json::array({Json::array({5, true, nullptr})}),
                     Json::array({Json::array({"data-change", value("n2", 1)}),
                                  Json::array({"connection-status", Json{{"connection_id", "c1"}, {"node_id", "n1"}}}),
                                  Json::array({"data-change", value("n1", 10'000)})})}));
}

// An event added as written text replaces by the key it brings, alongside those added as trees; the key counts
// only for an event a rule names.
TEST(PageOutbox, WrittenEventsReplaceByTheirKey) {
    PageOutbox outbox({}, {{"data-change", {"connection_id", "node_id"}}});
    const auto key = [](const char* node) { return std::string("data-change\n\"c1\"\n\"") + node + "\""; };
    const auto text = [](const char* node, int n) {
        return JsonText{std::string(R"({"connection_id":"c1","node_id":")") + node + R"(","value":)" +
                        std::to_string(n) + "}"};
    };
    const auto value = [](const char* node, int n) {
        return Json{{"connection_id", "c1"}, {"node_id", node}, {"value", n}};
    };
    outbox.add_event_text("data-change", text("n1", 0), key("n1"));
    const auto busy = outbox.take_batch(1, everyone);
    ASSERT_TRUE(busy);
    outbox.add_event_text("data-change", text("n1", 1), key("n1"));
    outbox.add_event("data-change", value("n1", 2));
    outbox.add_event_text("data-change", text("n2", 5), key("n2"));
    outbox.add_event_text("data-change", text("n1", 3), key("n1"));
    outbox.add_event_text("note", JsonText{"1"}, "same");
    outbox.add_event_text("note", JsonText{"2"}, "same");
    outbox.add_event("data-change", value("n2", 6));

    EXPECT_EQ(lists_of(busy->script)[1], Json::array({Json::array({"data-change", value("n1", 0)})}));
    ASSERT_TRUE(outbox.batch_done(busy->sequence));
    const auto next = outbox.take_batch(1, everyone);
    ASSERT_TRUE(next);
    EXPECT_EQ(lists_of(next->script)[1],
              Json::array({Json::array({"data-change", value("n1", 3)}), Json::array({"note", 1}),
                           Json::array({"note", 2}), Json::array({"data-change", value("n2", 6)})}));
}

TEST(PageOutbox, OneBatchInFlightAndOneWakeAtATime) {
    PageOutbox outbox({2, 1 << 20});
    EXPECT_TRUE(outbox.add_event("e", Json(0)));   // wakes the window's thread
    EXPECT_FALSE(outbox.add_event("e", Json(1)));  // already woken
    const auto first = outbox.take_batch(1, everyone);
    ASSERT_TRUE(first);
    EXPECT_FALSE(outbox.add_answer(1, 9, true, Json(nullptr)));  // the end of the batch in flight wakes instead
    EXPECT_FALSE(outbox.take_batch(1, everyone));                // only one batch in flight
    EXPECT_TRUE(outbox.batch_done(first->sequence));             // more waits: take again on a later turn
    const auto second = outbox.take_batch(1, everyone);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->answers, 1u);
    EXPECT_FALSE(outbox.batch_done(second->sequence));  // nothing waits
    EXPECT_TRUE(outbox.add_event("e", Json(2)));
}

TEST(PageOutbox, AReplacedPageFreesTheBatchInFlightAndALateReportChangesNothing) {
    PageOutbox outbox;
    outbox.add_event("e", Json(0));
    const auto lost = outbox.take_batch(1, everyone);
    ASSERT_TRUE(lost);
    EXPECT_FALSE(outbox.add_event("e", Json(1)));
    EXPECT_TRUE(outbox.page_replaced());  // the event added meanwhile must still go out
    const auto next = outbox.take_batch(2, everyone);
    ASSERT_TRUE(next);
    EXPECT_FALSE(outbox.batch_done(lost->sequence));  // stale: the new batch stays in flight
    EXPECT_FALSE(outbox.add_event("e", Json(2)));
    EXPECT_FALSE(outbox.take_batch(2, everyone));
    EXPECT_TRUE(outbox.batch_done(next->sequence));
    EXPECT_FALSE(outbox.page_replaced());  // nothing in flight
}

// Producers on several threads against a window thread that only runs when woken: no wake is lost, nothing is
// lost or duplicated, and each producer's events keep their order.
TEST(PageOutbox, NoWakeIsLostBetweenThreads) {
    constexpr int producers = 4;
    constexpr int per_producer = 5000;
    PageOutbox outbox({64, 1 << 20});
    std::mutex mutex;
    std::condition_variable woken;
    int wakes = 0;
    const auto wake = [&] {
        std::lock_guard lock(mutex);
        ++wakes;
        woken.notify_one();
    };

    std::vector<std::thread> threads;
    for (int producer = 0; producer < producers; ++producer) {
        threads.emplace_back([&, producer] {
            for (int i = 0; i < per_producer; ++i) {
                if (outbox.add_event("e", Json{{"p", producer}, {"n", i}})) wake();
            }
        });
    }

    std::vector<int> next(producers, 0);
    int received = 0;
    bool lost_wake = false;
    while (received < producers * per_producer && !lost_wake) {
        {
            std::unique_lock lock(mutex);
            lost_wake = !woken.wait_for(lock, std::chrono::seconds(10), [&] { return wakes > 0; });
            if (lost_wake) break;
            --wakes;
        }
        auto batch = outbox.take_batch(1, everyone);
        if (!batch) continue;
        const auto lists = lists_of(batch->script);
        for (const auto& event : lists[1]) {
            const int producer = event[1]["p"];
            EXPECT_EQ(event[1]["n"], next[producer]++);
            ++received;
        }
        // A window thread slower than the producers: the end of a batch must wake it for what came meanwhile.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        if (outbox.batch_done(batch->sequence)) wake();
    }
    for (auto& thread : threads) thread.join();
    EXPECT_FALSE(lost_wake) << "no wake after " << received << " events";
    EXPECT_EQ(received, producers * per_producer);
}

}  // namespace
}  // namespace qm::shell
