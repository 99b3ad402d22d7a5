// The size a session learns for its combined requests after a server closed the channel over one.

#include "opcua/merged_size_limit.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace qm::opcua::test {
namespace {

TEST(MergedSizeLimit, CombinesNoMoreThanWasAnsweredBelowTheSmallestRefusedSize) {
    struct Event {
        bool refused;  // else answered
        std::size_t items;
    };
    const struct {
        const char* name;
        std::vector<Event> events;
        std::size_t cap;  // with 250 as the cap otherwise
    } cases[] = {
        {"nothing refused", {{false, 400}}, 250},
        {"refused, nothing answered since: half", {{true, 40}}, 20},
        {"refused, then halves answered", {{true, 40}, {false, 20}, {false, 19}}, 20},
        {"refused twice on the way down", {{true, 40}, {true, 20}, {false, 10}}, 10},
        {"a larger refusal later changes nothing", {{true, 40}, {false, 20}, {true, 60}}, 20},
        {"what was answered before a smaller refusal no longer counts", {{false, 30}, {true, 25}}, 12},
        {"what was answered below it still does", {{false, 10}, {true, 25}}, 10},
        {"never below one", {{true, 1}}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MergedSizeLimit limit;
        for (const Event& event : c.events) event.refused ? limit.refused(event.items) : limit.answered(event.items);
        EXPECT_EQ(limit.cap(250), c.cap);
        EXPECT_EQ(limit.cap(5), std::min<std::size_t>(5, c.cap));
    }
}

}  // namespace
}  // namespace qm::opcua::test
