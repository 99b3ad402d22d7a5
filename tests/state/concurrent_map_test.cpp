// The sharded map: its operations, the guard rules it enforces, and many threads at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "state/concurrent_map.hpp"

namespace qm::state {
namespace {

using Map = ConcurrentMap<std::string, int>;

// Every accessor on an absent key yields an empty result and does not create the key, so the map
// is still empty afterwards. Then insert reports the value it replaced, and try_insert fills only
// a free key.
TEST(ConcurrentMapTest, LookupsInsertsAndRemovals) {
    Map map;
    EXPECT_FALSE(map.get("a"));
    // The closure here returns nothing, yet the call still yields something that tests false when
    // the key is missing.
    EXPECT_FALSE(map.with_entry("a", [](const int&) {}));
    EXPECT_FALSE(map.update_entry("a", [](int& value) { return ++value; }));
    EXPECT_FALSE(map.erase("a"));
    EXPECT_TRUE(map.empty());  // a missed lookup changes nothing

    EXPECT_FALSE(map.insert("a", 1));
    EXPECT_EQ(map.insert("a", 2), 1);  // replaced, the old value comes back
    // try_insert finds "a" taken and leaves its value at 2, which the with_entry below multiplies
    // to 20.
    EXPECT_FALSE(map.try_insert("a", 3));
    EXPECT_TRUE(map.try_insert("b", 10));
    EXPECT_EQ(map.with_entry("a", [](const int& value) { return value * 10; }), 20);
    // update_entry hands back what its closure returns: b goes from 10 to 11, 11 comes back, and
    // get sees the same value.
    EXPECT_EQ(map.update_entry("b", [](int& value) { return ++value; }), 11);
    EXPECT_EQ(map.get("b"), 11);
    EXPECT_TRUE(map.contains("a"));
    // erase returns the removed value, here the 2 written by the second insert.
    EXPECT_EQ(map.erase("a"), 2);
    EXPECT_FALSE(map.contains("a"));
    EXPECT_EQ(map.size(), 1u);
}

TEST(ConcurrentMapTest, WalksVisitEveryEntryOnce) {
    // Four shards; the walks below must still reach each of the 100 entries exactly once.
    Map map(4);
    for (int index = 0; index < 100; ++index) {
        map.insert("k" + std::to_string(index), index);
    }
    // Values become 2 × index, so the sum over index 0..99 is 2 × 4950 = 9900.
    map.update_each([](const std::string&, int& value) { value *= 2; });
    int sum = 0;
    map.for_each([&](const std::string&, const int& value) { sum += value; });
    EXPECT_EQ(sum, 2 * 4950);

    // A value 2 × index leaves remainder 2 when divided by 4 exactly when index is odd, so 50 of
    // the 100 keys are kept.
    auto odd_keys = map.collect([](const std::string& key, const int& value) -> std::optional<std::string> {
        return value % 4 == 2 ? std::optional<std::string>(key) : std::nullopt;
    });
    EXPECT_EQ(odd_keys.size(), 50u);

    // 2 × index >= 100 holds for index 50..99, so 50 pairs are removed and returned with their
    // values.
    auto removed = map.erase_if([](const std::string&, const int& value) { return value >= 100; });
    EXPECT_EQ(removed.size(), 50u);
    EXPECT_TRUE(std::all_of(removed.begin(), removed.end(), [](const auto& entry) { return entry.second >= 100; }));
    EXPECT_EQ(map.size(), 50u);
    EXPECT_EQ(map.snapshot().size(), 50u);
    EXPECT_EQ(map.keys().size(), 50u);
    map.clear();
    EXPECT_TRUE(map.values().empty());
}

TEST(ConcurrentMapTest, CopiesAreIndependentAndMovedFromMapsStayUsable) {
    // The copy gets entries of its own: inserting into it leaves the original at one entry.
    Map original(2);
    original.insert("a", 1);
    Map copy = original;
    copy.insert("b", 2);
    EXPECT_EQ(original.size(), 1u);

    // Moving takes both entries; the moved-from map is left empty and still accepts inserts.
    Map moved = std::move(copy);
    EXPECT_EQ(moved.size(), 2u);
    EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): the moved-from map is empty and usable
    copy.insert("c", 3);
    EXPECT_EQ(copy.get("c"), 3);

    Map other(8);  // another shard count
    // Assignment works between maps built with different shard counts, here 8 from 2, both by copy
    // and by move.
    other = moved;
    EXPECT_EQ(other.get("b"), 2);
    other = std::move(original);
    EXPECT_EQ(other.size(), 1u);
    EXPECT_EQ(other.get("a"), 1);
}

TEST(ConcurrentMapTest, SecondGuardOnTheSameMapThrowsInsteadOfDeadlocking) {
    Map map;
    map.insert("a", 1);
    map.insert("b", 2);
    // The guard is per map, not per shard: a nested call on a different key of the same map still
    // throws std::logic_error.
    EXPECT_THROW(map.with_entry("a", [&](const int&) { map.update_entry("b", [](int&) {}); }), std::logic_error);
    EXPECT_THROW(map.for_each([&](const std::string&, const int&) { map.get("a"); }), std::logic_error);
    EXPECT_THROW(map.update_entry("a", [&](int&) { map.insert("c", 3); }), std::logic_error);
    // The shard locks were released on the way out.
    EXPECT_EQ(map.update_entry("a", [](int& value) { return value += 10; }), 11);
    // The insert of "c" inside the throwing closure never happened, so the count stays 2.
    EXPECT_EQ(map.size(), 2u);

    // Guards on two different maps may nest.
    Map other;
    other.insert("x", 5);
    // Nesting across maps is allowed: 11 from "a" plus 5 from "x" gives 16.
    EXPECT_EQ(map.with_entry("a", [&](const int& value) { return value + *other.get("x"); }), 16);
}

TEST(ConcurrentMapTest, ExceptionInsideAClosureReleasesTheLock) {
    Map map;
    map.insert("a", 1);
    EXPECT_THROW(map.update_entry("a",
                                  [](int& value) {
                                      // The write made before the throw is kept; the map does not
                                      // roll the entry back.
                                      value = 2;
                                      throw std::runtime_error("failed inside");
                                  }),
                 std::runtime_error);
    EXPECT_EQ(map.get("a"), 2);  // no poisoning: the map is usable at once
}

// Writers change two fields together; readers and walkers must never see them apart, and no increment is lost.
TEST(ConcurrentMapTest, ManyThreadsSeeWholeChangesAndLoseNone) {
    struct Pair {
        long first = 0;
        long second = 0;
    };
    // Eight shards over 32 keys; six writers each make 3000 updates, so the counters must total
    // 18000 at the end.
    ConcurrentMap<std::string, Pair> map(8);
    constexpr int kKeys = 32;
    constexpr int kWriters = 6;
    constexpr int kIterations = 3000;
    for (int key = 0; key < kKeys; ++key) {
        map.insert("k" + std::to_string(key), Pair{});
    }

    std::atomic<bool> torn{false};
    std::atomic<int> writers_left{kWriters};
    std::vector<std::thread> threads;
    for (int writer = 0; writer < kWriters; ++writer) {
        threads.emplace_back([&, writer] {
            for (int index = 0; index < kIterations; ++index) {
                // (index + writer) % 32 spreads the writers over all keys. Each update raises both
                // fields inside one closure, and readers must never see it half done.
                map.update_entry("k" + std::to_string((index + writer) % kKeys), [](Pair& pair) {
                    ++pair.first;
                    ++pair.second;
                });
                // Churn on keys of this writer only: inserted and removed again.
                const std::string own = "w" + std::to_string(writer) + "-" + std::to_string(index % 4);
                // try_insert fails when the key is already there, so each pass alternates between
                // adding and removing one of the writer's four own keys. This changes shard
                // contents while readers walk them.
                if (!map.try_insert(own, Pair{})) {
                    map.erase(own);
                }
            }
            --writers_left;
        });
    }
    for (int reader = 0; reader < 3; ++reader) {
        threads.emplace_back([&] {
            // Readers run only while a writer is left, checking each time through a walk, a
            // snapshot copy and a single-entry guard.
            while (writers_left.load() > 0) {
                map.for_each([&](const std::string&, const Pair& pair) {
                    if (pair.first != pair.second) {
                        torn = true;
                    }
                });
                for (const auto& [key, pair] : map.snapshot()) {
                    if (pair.first != pair.second) {
                        torn = true;
                    }
                }
                map.with_entry("k0", [&](const Pair& pair) {
                    if (pair.first != pair.second) {
                        torn = true;
                    }
                });
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }

    EXPECT_FALSE(torn.load());
    long total = 0;
    for (int key = 0; key < kKeys; ++key) {
        // Only the k keys carry counts and the w keys are left out; summing first over the 32 keys
        // must give every increment.
        total += map.get("k" + std::to_string(key))->first;
    }
    EXPECT_EQ(total, static_cast<long>(kWriters) * kIterations);
}

}  // namespace
}  // namespace qm::state
