// AppState: the database behind its lock, the settings record behind its reader-writer lock, the guard rules
// between the maps and the database, and connection entries.
#include <gtest/gtest.h>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "base/sqlite.hpp"
#include "state/app_state.hpp"
#include "support/eventually.hpp"

namespace qm::state {
namespace {

using namespace std::chrono_literals;

// Each state gets a fresh in-memory database whose counter table holds one row with value 0.
std::unique_ptr<AppState> make_state() {
    // SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX: only AppState's lock
    // serialises statements.
    auto database = storage::Database::open(":memory:", 0x8046);
    database.execute_batch("CREATE TABLE counter (value INTEGER NOT NULL); INSERT INTO counter VALUES (0);");
    return std::make_unique<AppState>("/data/pki", std::move(database));
}

// with_db runs the callback under the database lock and returns the callback's result.
std::int64_t counter(AppState& state) {
    return state.with_db([](storage::Database& db) {
        auto statement = db.prepare("SELECT value FROM counter");
        statement.step();
        return statement.column_int64(0);
    });
}

TEST(AppStateTest, DatabaseLockSerialisesStatementsFromManyThreads) {
    auto state = make_state();
    std::vector<std::thread> threads;
    // Eight threads of 100 increments each must leave exactly 800 when no update is lost.
    for (int thread = 0; thread < 8; ++thread) {
        threads.emplace_back([&] {
            for (int index = 0; index < 100; ++index) {
                state->with_db([](storage::Database& db) {
                    // Read, then write: a lost update would show if two threads ran this at once.
                    auto read = db.prepare("SELECT value FROM counter");
                    read.step();
                    const auto value = read.column_int64(0);
                    db.prepare("UPDATE counter SET value = ?1").bind_int64(1, value + 1).run();
                });
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(counter(*state), 800);
}

TEST(AppStateTest, FailureInsideTheDatabaseLockLeavesItUsable) {
    auto state = make_state();
    // The exception passes out of with_db, and the lock is released, so counter below does not
    // block.
    EXPECT_THROW(state->with_db([](storage::Database& db) { db.execute_batch("NOT SQL"); }), storage::StorageError);
    EXPECT_EQ(counter(*state), 0);
}

// Calling with_db inside a map entry callback, touching a map inside with_db, or nesting with_db
// each throw std::logic_error.
TEST(AppStateTest, MapGuardAndDatabaseLockAreNeverHeldTogether) {
    auto state = make_state();
    state->monitors().insert("m1", MonitorInfo{"m1", "c1", "default"});
    EXPECT_THROW(state->monitors().with_entry("m1", [&](const MonitorInfo&) { return counter(*state); }),
                 std::logic_error);
    EXPECT_THROW(state->with_db([&](storage::Database&) { return state->monitors().get("m1").has_value(); }),
                 std::logic_error);
    EXPECT_THROW(state->with_db([&](storage::Database&) { return counter(*state); }), std::logic_error);
    // Both locks were released on the way out.
    EXPECT_EQ(counter(*state), 0);
    EXPECT_TRUE(state->monitors().contains("m1"));
}

TEST(AppStateTest, SettingsAreCopiedAndReplacedWhole) {
    auto state = make_state();
    // A fresh state holds default-constructed settings.
    EXPECT_EQ(state->settings(), ConnectionSettings{});
    ConnectionSettings fast;
    fast.connect_timeout_secs = 5;
    fast.request_timeout_secs = 5;
    fast.session_timeout_secs = 10;
    fast.connect_retries = 0;
    fast.monitor_mode = MonitorMode::polling;
    fast.poll_interval_ms = 100;
    // slow is the defaults, so it differs from fast in every field that fast sets.
    const ConnectionSettings slow;

    std::atomic<bool> stop{false};
    std::atomic<bool> mixed{false};
    std::vector<std::thread> readers;
    for (int reader = 0; reader < 4; ++reader) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                const ConnectionSettings seen = state->settings();
                // A reader seeing neither value would have caught a record partly replaced.
                if (seen != fast && seen != slow) {
                    mixed = true;
                }
            }
        });
    }
    // The last index, 1999, is odd, so slow is the final value written.
    for (int index = 0; index < 2000; ++index) {
        state->set_settings(index % 2 == 0 ? fast : slow);
    }
    stop = true;
    for (auto& reader : readers) {
        reader.join();
    }
    EXPECT_FALSE(mixed.load());
    EXPECT_EQ(state->settings(), slow);
}

TEST(AppStateTest, EntryFromRecordStartsDisconnected) {
    // Fields follow ConnectionRecord's order, with true as pinned. The round trip through the
    // entry must give back an equal record.
    const ConnectionRecord record{"c1", "Press", "Hall", "opc.tcp://p:4840", "opc.tcp://p:4841", "None", "None",
                                  "op", "pw",    true};
    const ConnectionEntry entry = ConnectionEntry::from_record(record);
    const ConnectionRecord back{entry.id,
                                entry.name,
                                entry.group,
                                entry.url,
                                entry.endpoint_url,
                                entry.security_policy,
                                entry.security_mode,
                                entry.username,
                                entry.password,
                                entry.pinned};
    EXPECT_EQ(back, record);
    EXPECT_EQ(entry.status, "disconnected");
    EXPECT_FALSE(entry.connected);
    EXPECT_FALSE(entry.session);
    EXPECT_FALSE(entry.event_loop);
    EXPECT_FALSE(entry.monitor_task);
    EXPECT_FALSE(entry.subscription_id);
    EXPECT_TRUE(entry.monitored_items.empty());
    // error_status prefixes the message with "error: ".
    EXPECT_EQ(error_status("BadTimeout: timed out"), "error: BadTimeout: timed out");
}

// Replacing an entry hands the old one back; its task keeps running until someone stops it through the handle.
TEST(AppStateTest, ReplacedEntryKeepsItsTaskRunning) {
    auto state = make_state();
    ConnectionEntry first;
    first.id = "c1";
    // The task counts its turns, so that the test can see it still runs without waiting a fixed time.
    auto turns = std::make_shared<std::atomic<int>>(0);
    // The coroutine loops forever, waking every millisecond; only abort through a handle ends it.
    first.monitor_task = TaskHandle::spawn([turns]() -> asio::awaitable<void> {
        for (;;) {
            ++*turns;
            asio::steady_timer timer(co_await asio::this_coro::executor, 1ms);
            co_await timer.async_wait(asio::use_awaitable);
        }
    });
    first.monitored_items.insert("ns=2;s=A", 7);
    state->connections().insert("c1", first);

    ConnectionEntry second;
    second.id = "c1";
    // insert returns the entry that was there before for the key.
    auto old = state->connections().insert("c1", std::move(second));
    ASSERT_TRUE(old);
    EXPECT_EQ(old->monitored_items.get("ns=2;s=A"), 7u);
    ASSERT_TRUE(old->monitor_task);
    // A copy of the handle is kept, then the returned entry and first are dropped to show that
    // releasing them does not stop the task.
    const TaskHandle task = *old->monitor_task;
    old.reset();
    first = ConnectionEntry{};
    const int turns_when_released = turns->load();
    // Waits for three more turns after the release instead of sleeping a fixed time.
    EXPECT_TRUE(testing::eventually([&] { return turns->load() >= turns_when_released + 3; }))
        << "the released task stopped running";
    EXPECT_FALSE(task.is_finished());
    // After abort the task must eventually report that it has finished.
    task.abort();
    EXPECT_TRUE(testing::eventually([&] { return task.is_finished(); }));
}

TEST(AppStateTest, MonitoredItemsChangeUnderTheConnectionGuard) {
    auto state = make_state();
    ConnectionEntry entry;
    entry.id = "c1";
    state->connections().insert("c1", std::move(entry));
    // update_entry changes the stored entry in place under the connection guard.
    state->connections().update_entry("c1", [](ConnectionEntry& e) {
        e.subscription_id = 3;
        e.monitored_items.insert("i=2258", 1);
        e.monitored_items.insert("ns=2;s=A", 2);
    });
    const auto item = state->connections().with_entry(
        "c1", [](const ConnectionEntry& e) { return e.monitored_items.get("ns=2;s=A"); });
    // with_entry wraps the callback's result in an optional, which is empty for an unknown id;
    // here the callback itself returns an optional item.
    EXPECT_EQ(item, std::optional<std::optional<std::uint32_t>>(2u));
    state->connections().update_entry("c1", [](ConnectionEntry& e) {
        e.subscription_id.reset();
        e.monitored_items.clear();
    });
    // Clearing through update_entry affects the stored entry, so a later get sees it empty.
    EXPECT_TRUE(state->connections().get("c1")->monitored_items.empty());
}

}  // namespace
}  // namespace qm::state
