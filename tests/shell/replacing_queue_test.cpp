/*
 * Runs a keyed replacing queue through small step scripts and checks the order in which entries
 * come out. When an entry is pushed with a key that an entry still waiting already has, the
 * waiting one is dropped and the new one joins at the back. Entries pushed without a key, and
 * entries already popped or taken, are never replaced. The last test checks replacement_key, which
 * builds a key from the event name and the payload members listed for that event, and gives none
 * when the event is not listed, a listed member is missing or the payload is not an object.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/replaceable_event.hpp"
#include "shell/replacing_queue.hpp"

namespace qm::shell {
namespace {

// Steps on a queue of texts: "x" adds x without a key, "x:k" adds x with key k, "pop" moves the front entry out,
// "take" moves every entry out. Whatever is left is taken at the end.
std::vector<std::string> run(const std::vector<std::string>& steps) {
    ReplacingQueue<std::string> queue;
    std::vector<std::string> out;
    for (const auto& step : steps) {
        if (step == "pop") {
            // Reads the front before pop_front discards it; every script pushes before its first
            // "pop", so the queue is never empty here.
            out.push_back(queue.front());
            queue.pop_front();
        } else if (step == "take") {
            for (auto& value : queue.take_all()) out.push_back(value);
        } else if (const auto colon = step.find(':'); colon != std::string::npos) {
            // The text before the colon is the value and the text after it is the key: "a2:a"
            // pushes "a2" under key "a".
            queue.push(step.substr(0, colon), step.substr(colon + 1));
        } else {
            queue.push(step);
        }
    }
    // Entries still waiting at the end of a script are drained here, so every expected list ends
    // with them.
    for (auto& value : queue.take_all()) out.push_back(value);
    return out;
}

TEST(ReplacingQueue, ANewerEntryReplacesTheWaitingOneOfItsKeyAndJoinsAtTheBack) {
    struct Case {
        const char* name;
        std::vector<std::string> steps;
        std::vector<std::string> out;
    };
    // Trace of the second case: a1 waits under key a, x follows, then a2 drops a1 and joins behind
    // x, and y comes last, giving x, a2, y.
    const std::vector<Case> cases = {
        {"without keys, first in first out", {"a", "b", "c"}, {"a", "b", "c"}},
        {"the newer of a key goes behind what came between", {"a1:a", "x", "a2:a", "y"}, {"x", "a2", "y"}},
        {"keys apart stay apart", {"a1:a", "b1:b", "a2:a", "b2:b", "a3:a"}, {"b2", "a3"}},
        {"entries without a key are never replaced", {"x", "x", "a1:a", "x"}, {"x", "x", "a1", "x"}},
        {"an entry popped is gone and not replaced", {"a1:a", "pop", "a2:a", "a3:a"}, {"a1", "a3"}},
        {"the front replaced moves back", {"a1:a", "b1:b", "a2:a", "pop", "a3:a"}, {"b1", "a3"}},
        {"entries taken are gone and not replaced", {"a1:a", "b1:b", "take", "a2:a", "a3:a"}, {"a1", "b1", "a3"}},
        {"entries taken or popped leave their keys free for later ones",
         {"a1:a", "b1:b", "x", "take", "c1:c", "a2:a", "c2:c", "pop", "b2:b", "a3:a", "c3:c"},
         {"a1", "b1", "x", "a2", "b2", "a3", "c3"}},
    };
    // The case name is streamed into any failure so the broken script can be identified.
    for (const auto& test : cases) EXPECT_EQ(run(test.steps), test.out) << test.name;
}

TEST(ReplacingQueue, HoldsOneEntryPerKeyWhateverIsAdded) {
    ReplacingQueue<int> queue;
    int replaced = 0;
    // value % 7 gives seven keys. Each push after the first seven replaces a waiting entry, giving
    // 10000 - 7 replacements. Every replacement joins the back, so the survivors come out in the
    // order of their last pushes, 9993 to 9999.
    for (int value = 0; value < 10000; ++value) replaced += queue.push(value, "k" + std::to_string(value % 7));
    EXPECT_EQ(queue.size(), 7u);
    EXPECT_EQ(replaced, 10000 - 7);
    EXPECT_EQ(queue.take_all(), (std::vector<int>{9993, 9994, 9995, 9996, 9997, 9998, 9999}));
    EXPECT_TRUE(queue.empty());
}

TEST(ReplaceableEvent, TheKeyIsTheEventAndItsKeyMembers) {
    // The rule keys "data-change" events by the pair of connection_id and node_id; no other event
    // has a rule.
    const std::vector<ReplaceableEvent> rules = {{"data-change", {"connection_id", "node_id"}}};
    const auto key = [&](const std::string& event, const Json& payload) {
        return replacement_key(rules, event, payload);
    };
    const auto of = [](Json connection, Json node) {
        return Json{{"connection_id", std::move(connection)}, {"node_id", std::move(node)}, {"value", 1}};
    };
    const auto c1_n1 = key("data-change", of("c1", "n1"));
    ASSERT_TRUE(c1_n1);
    // The members are reordered and "value" differs, yet the key is the same: only the listed
    // members count, by name.
    EXPECT_EQ(key("data-change", Json{{"node_id", "n1"}, {"value", 2}, {"connection_id", "c1"}}), c1_n1)
        << "the members' order and the other members do not count";

    struct Case {
        const char* name;
        std::string event;
        Json payload;
    };
    const std::vector<Case> apart = {
        {"another node", "data-change", of("c1", "n2")},
        {"another connection", "data-change", of("c2", "n1")},
        {"a number is not its text", "data-change", of("c1", 1)},
    };
    for (const auto& test : apart) {
        const auto other = key(test.event, test.payload);
        // Each payload must produce a key, and that key must differ from c1_n1.
        EXPECT_TRUE(other && other != c1_n1) << test.name;
    }
    // Joining the values with a newline would make both of these "a\nb\nc"; the keys must still
    // differ.
    EXPECT_NE(key("data-change", of("a\nb", "c")), key("data-change", of("a", "b\nc")))
        << "values never run into each other";

    const std::vector<Case> never = {
        {"another event", "connection-status", of("c1", "n1")},
        {"a key member missing", "data-change", Json{{"connection_id", "c1"}, {"value", 1}}},
        {"not an object", "data-change", Json::array({"c1", "n1"})},
    };
    // Each of these cases must produce no key at all.
    for (const auto& test : never) EXPECT_FALSE(key(test.event, test.payload)) << test.name;
}

}  // namespace
}  // namespace qm::shell
