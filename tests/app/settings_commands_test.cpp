// The connection settings commands: the argument reader's refusals, the limits, the six rows, and the monitoring
// restart of the connected connections when the mode changes.
#include <gtest/gtest.h>

#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "commands/connection/settings_commands.hpp"
#include "connection_test_support.hpp"
#include "storage/settings_store.hpp"

namespace qm::app {
namespace {

using state::MonitorMode;
using testing::ConnectionFixture;
using testing::Rows;

// Rows come back in rowid order, so comparing against a list checks the order of the rows in the
// table as well as their keys and values.
constexpr const char* kRowsQuery = "SELECT key, value FROM settings ORDER BY rowid";

// The members are built in the order the command answers them, and with 64-bit parameters so that
// 4294967295 and the clamping cases fit without narrowing.
Json record(std::uint64_t connect, std::uint64_t request, std::uint64_t session, std::uint64_t retries,
            const std::string& mode, std::uint64_t poll) {
    return Json{{"connect_timeout_secs", connect},
                {"request_timeout_secs", request},
                {"session_timeout_secs", session},
                {"connect_retries", retries},
                {"monitor_mode", mode},
                {"poll_interval_ms", poll}};
}

// Takes the object by value, so each case starts from an unchanged copy of `valid`.
Json with(Json settings, const std::string& member, Json value) {
    settings[member] = std::move(value);
    return settings;
}

// Also by value: nesting two calls removes two members from one copy and leaves `valid` intact.
Json without(Json settings, const std::string& member) {
    settings.erase(member);
    return settings;
}

// An object that carries a member twice, as a JSON text may.
Json twice(Json settings, const std::string& member, Json value) {
    // Appending to the object's underlying storage skips the key lookup that operator[] does, so
    // the member is added a second time instead of replacing the first; this relies on object_t
    // being a sequence with push_back.
    settings.get_ref<Json::object_t&>().push_back({member, std::move(value)});
    return settings;
}

TEST(GetConnectionSettings, AnswersTheRecordInMemberOrder) {
    ConnectionFixture fixture;
    // Nothing has been stored yet, so this is the default record; comparing the text rather than
    // the Json also checks the member order.
    auto answer = fixture.call("get_connection_settings");
    EXPECT_EQ(to_json_text(answer.value),
              R"({"connect_timeout_secs":20,"request_timeout_secs":60,"session_timeout_secs":60,)"
              R"("connect_retries":3,"monitor_mode":"subscription","poll_interval_ms":1000})");
    // The record is set in the state directly, in member order; the next answer follows it, so the
    // command reads the state's record.
    fixture.state().set_settings({7, 8, 11, 0, MonitorMode::polling, 250});
    answer = fixture.call("get_connection_settings");
    EXPECT_EQ(to_json_text(answer.value),
              R"({"connect_timeout_secs":7,"request_timeout_secs":8,"session_timeout_secs":11,)"
              R"("connect_retries":0,"monitor_mode":"polling","poll_interval_ms":250})");
}

TEST(SetConnectionSettings, RefusedArgumentsNameTheReasonAndStoreNothing) {
    const Json valid = record(20, 60, 60, 3, "subscription", 1000);
    // When several members are missing, the first one in member order is named: with both
    // poll_interval_ms and connect_timeout_secs gone, the text names connect_timeout_secs. In the
    // array form, a five-element array gets "with 6 elements" and a seven-element array gets
    // "fewer elements". Yet the seven-element array with -60 in third place reports the value, so
    // elements are read before the length is judged.
    const std::pair<Json, std::string> cases[] = {
        {without(valid, "poll_interval_ms"), "missing field `poll_interval_ms`"},
        {without(without(valid, "poll_interval_ms"), "connect_timeout_secs"), "missing field `connect_timeout_secs`"},
        {Json::object(), "missing field `connect_timeout_secs`"},
        // A refused value is met before any member is found missing.
        {Json{{"connect_retries", "3"}}, "invalid type: string \"3\", expected u32"},
        {twice(valid, "connect_retries", 4), "duplicate field `connect_retries`"},
        {with(valid, "monitor_mode", "Polling"), "unknown variant `Polling`, expected `subscription` or `polling`"},
        {with(valid, "monitor_mode", ""), "unknown variant ``, expected `subscription` or `polling`"},
        {with(valid, "monitor_mode", Json{{"Polling", nullptr}}),
         "unknown variant `Polling`, expected `subscription` or `polling`"},
        {with(valid, "monitor_mode", Json{{"polling", 1}}), "invalid type: integer `1`, expected unit"},
        {with(valid, "monitor_mode", Json::object()), "invalid value: map, expected map with a single key"},
        {with(valid, "monitor_mode", Json{{"polling", nullptr}, {"subscription", nullptr}}),
         "invalid value: map, expected map with a single key"},
        {with(valid, "monitor_mode", 1), "invalid type: integer `1`, expected string or map"},
        {with(valid, "monitor_mode", nullptr), "invalid type: null, expected string or map"},
        {with(valid, "connect_timeout_secs", -1), "invalid value: integer `-1`, expected u32"},
        {with(valid, "request_timeout_secs", 4294967296ULL), "invalid value: integer `4294967296`, expected u32"},
        {with(valid, "session_timeout_secs", 1.5), "invalid type: floating point `1.5`, expected u32"},
        {with(valid, "poll_interval_ms", 1000.0), "invalid type: floating point `1000.0`, expected u32"},
        {with(valid, "connect_retries", true), "invalid type: boolean `true`, expected u32"},
        {with(valid, "connect_retries", nullptr), "invalid type: null, expected u32"},
        {Json("settings"), "invalid type: string \"settings\", expected struct ConnectionSettings"},
        {Json(nullptr), "invalid type: null, expected struct ConnectionSettings"},
        {Json(7), "invalid type: integer `7`, expected struct ConnectionSettings"},
        // The array form: the six values in member order.
        {Json::array(), "invalid length 0, expected struct ConnectionSettings with 6 elements"},
        {Json{20, 60, 60, 3, "polling"}, "invalid length 5, expected struct ConnectionSettings with 6 elements"},
        {Json{20, 60, 60, 3, "polling", 1000, 0}, "invalid length 7, expected fewer elements in array"},
        {Json{20, 60, -60, 3, "polling", 1000, 0}, "invalid value: integer `-60`, expected u32"},
        {Json{20, 60, 60, 3, "Subscription", 1000},
         "unknown variant `Subscription`, expected `subscription` or `polling`"},
    };
    ConnectionFixture fixture;
    // Every refusal goes through one fixture, so the checks after the loop cover all of them
    // together.
    for (const auto& [settings, reason] : cases) {
        const auto answer = fixture.call("set_connection_settings", Json{{"settings", settings}});
        EXPECT_EQ(answer.value, Json("invalid args `settings` for command `set_connection_settings`: " + reason))
            << to_json_text(settings);
    }
    // Here the outer key is misspelled, so the failure is the missing `settings` argument itself
    // rather than a fault inside the record.
    EXPECT_EQ(fixture.call("set_connection_settings", Json{{"setting", valid}}).value,
              Json("invalid args `settings` for command `set_connection_settings`: command set_connection_settings "
                   "missing required key settings"));
    // No refused call left a row behind or changed the state's record from its default.
    EXPECT_EQ(fixture.query(kRowsQuery), Rows{});
    EXPECT_EQ(fixture.state().settings(), state::ConnectionSettings{});
}

TEST(SetConnectionSettings, ValuesAreBroughtIntoTheirLimitsStoredAndAnswered) {
    struct Case {
        Json sent;
        Json stored;
    };
    // The limits these cases show are connect 5 to 300, request 5 to 600, session 10 to 3600,
    // retries 0 to 10 and poll 100 to 300000. For example, record(1, 4, 9, 11, …, 50) is stored as
    // 5, 5, 10, 10, …, 100, while a retries value of 0 stays 0.
    const Case cases[] = {
        {record(1, 4, 9, 11, "polling", 50), record(5, 5, 10, 10, "polling", 100)},
        {record(0, 0, 0, 0, "subscription", 0), record(5, 5, 10, 0, "subscription", 100)},
        {record(5, 5, 10, 0, "polling", 100), record(5, 5, 10, 0, "polling", 100)},
        {record(300, 600, 3600, 10, "polling", 300000), record(300, 600, 3600, 10, "polling", 300000)},
        {record(301, 601, 3601, 50, "subscription", 300001), record(300, 600, 3600, 10, "subscription", 300000)},
        {record(4294967295, 4294967295, 4294967295, 4294967295, "polling", 4294967295),
         record(300, 600, 3600, 10, "polling", 300000)},
        {record(42, 77, 120, 7, "subscription", 2500), record(42, 77, 120, 7, "subscription", 2500)},
        // The other forms the reader takes, and a member it ignores.
        {with(record(30, 60, 60, 3, "", 1000), "monitor_mode", Json{{"polling", nullptr}}),
         record(30, 60, 60, 3, "polling", 1000)},
        {with(record(30, 60, 60, 3, "subscription", 1000), "comment", "set by hand"),
         record(30, 60, 60, 3, "subscription", 1000)},
        {Json{6, 7, 8, 9, "subscription", 99}, record(6, 7, 10, 9, "subscription", 100)},
    };
    ConnectionFixture fixture;
    // All cases share one table, so each call must leave exactly the six rows of its own record,
    // not rows added to the last one's.
    for (const Case& test : cases) {
        const auto answer = fixture.call("set_connection_settings", Json{{"settings", test.sent}});
        // The answer is the record after clamping, not the one sent.
        EXPECT_EQ(answer.value, test.stored) << to_json_text(test.sent);
        EXPECT_EQ(fixture.call("get_connection_settings").value, test.stored);
        Rows rows;
        for (const auto& [key, value] : test.stored.items()) {
            // String values are stored bare (the row holds polling, not "polling") and numbers as
            // their JSON text.
            rows.push_back({key, value.is_string() ? value.get<std::string>() : to_json_text(value)});
        }
        EXPECT_EQ(fixture.query(kRowsQuery), rows) << to_json_text(test.sent);
    }
}

// Stands in for the monitoring restart: records each call with what the state and the table held at that moment,
// and whether another call was still running.
struct RestartRecorder {
    // Captures what the restart could see: the state's record and the stored monitor_mode row. A
    // test can therefore tell whether the new record and row were in place before the restart
    // began.
    struct Call {
        std::string connection_id;
        MonitorMode mode;
        state::ConnectionSettings settings;
        std::optional<std::string> stored_mode;
        bool operator==(const Call&) const = default;
    };
    // Guards `calls`, which restarts running on the executor append to while the test thread reads
    // it.
    std::mutex mutex;
    std::vector<Call> calls;
    // Counts restarts between their start and their end; `overlapped` stays set once a second
    // restart begins while another is still inside.
    std::atomic<int> running = 0;
    std::atomic<bool> overlapped = false;

    // Hands over the calls so far and empties the list, so each step of a test sees only the
    // restarts of the call just made.
    std::vector<Call> taken() {
        const std::lock_guard lock(mutex);
        return std::exchange(calls, {});
    }
};

asio::awaitable<void> record_restart(std::shared_ptr<RestartRecorder> recorder, std::shared_ptr<state::AppState> state,
                                     std::string connection_id, MonitorMode mode) {
    // The increment comes before the yield below, so an overlapping restart finds the count above
    // one.
    if (++recorder->running > 1) recorder->overlapped = true;
    // Reads the monitor_mode row through with_db at the moment of the restart, not afterwards.
    RestartRecorder::Call call{connection_id, mode, state->settings(), state->with_db([](storage::Database& database) {
                                   return storage::get_setting(database, "monitor_mode");
                               })};
    {
        const std::lock_guard lock(recorder->mutex);
        recorder->calls.push_back(std::move(call));
    }
    // Let other work run: a caller that does not wait for each restart would start the next one meanwhile.
    co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
    // Only after the yield is this restart counted as finished.
    --recorder->running;
}

class ModeChange : public ::testing::Test {
protected:
    // Registers set_connection_settings through the same run_as_task path, with the monitoring
    // restart replaced by the recorder; the app handle passed to the restart is ignored.
    static commands::Command recording_registration(std::shared_ptr<RestartRecorder> recorder) {
        commands::MonitoringRestart restart =
            [recorder](std::shared_ptr<AppHandle>, std::shared_ptr<state::AppState> state, std::string id,
                       MonitorMode mode) { return record_restart(recorder, std::move(state), std::move(id), mode); };
        return commands::run_as_task<commands::ConnectionSettingsArguments>(
            "set_connection_settings",
            [restart](commands::CommandContext& context, const commands::ConnectionSettingsArguments& arguments) {
                return commands::set_connection_settings_with(context, arguments, restart);
            });
    }

    // Four connections: c1 and c3 are connected, c2 keeps its initial entry and c4 carries an
    // error status. Only the connected two are expected to be restarted.
    void SetUp() override {
        for (const char* id : {"c1", "c2", "c3", "c4"}) {
            fixture.add_connection(id);
        }
        for (const char* id : {"c1", "c3"}) {
            fixture.state().connections().update_entry(id, [](state::ConnectionEntry& entry) {
                entry.status = state::kStatusConnected;
                entry.connected = true;
            });
        }
        fixture.state().connections().update_entry(
            "c4", [](state::ConnectionEntry& entry) { entry.status = state::error_status("BadTimeout: late"); });
    }

    // Sorted by id: the connections are visited in the map's order.
    std::vector<RestartRecorder::Call> restarts() {
        std::vector<RestartRecorder::Call> calls = recorder->taken();
        // Sorting makes the expectation independent of the order in which the connections are
        // visited.
        std::sort(calls.begin(), calls.end(),
                  [](const auto& a, const auto& b) { return a.connection_id < b.connection_id; });
        return calls;
    }

    // Declared before `fixture`, because members are initialized in declaration order and the
    // fixture's registration captures this pointer.
    std::shared_ptr<RestartRecorder> recorder = std::make_shared<RestartRecorder>();
    ConnectionFixture fixture{{recording_registration(recorder)}};
};

TEST_F(ModeChange, RestartsEveryConnectedConnectionOneAfterTheOtherOnceTheNewRecordIsInPlace) {
    const state::ConnectionSettings polling{30, 60, 60, 3, MonitorMode::polling, 500};
    auto answer = fixture.call("set_connection_settings", Json{{"settings", record(30, 60, 60, 3, "polling", 500)}});
    ASSERT_TRUE(answer.ok) << answer.value;
    // A stored_mode of "polling" shows that the row was written before c1 and c3 were restarted.
    EXPECT_EQ(restarts(), (std::vector<RestartRecorder::Call>{{"c1", MonitorMode::polling, polling, "polling"},
                                                              {"c3", MonitorMode::polling, polling, "polling"}}));

    const state::ConnectionSettings subscription{30, 60, 60, 3, MonitorMode::subscription, 500};
    // Switching back is also a change of mode, so both connected connections are restarted again.
    answer = fixture.call("set_connection_settings", Json{{"settings", record(30, 60, 60, 3, "subscription", 500)}});
    ASSERT_TRUE(answer.ok) << answer.value;
    EXPECT_EQ(restarts(),
              (std::vector<RestartRecorder::Call>{{"c1", MonitorMode::subscription, subscription, "subscription"},
                                                  {"c3", MonitorMode::subscription, subscription, "subscription"}}));
    EXPECT_FALSE(recorder->overlapped) << "a restart began before the one before it had finished";
}

TEST_F(ModeChange, TheSameModeRestartsNothingButWritesTheRowsAgain) {
    // A padded poll_interval_ms row and an unrelated row exist before the call; the padded one
    // must be replaced, and the unrelated one must be left alone.
    fixture.execute("INSERT INTO settings (key, value) VALUES ('poll_interval_ms', '0001000'), ('other', 'kept')");
    const auto answer =
        fixture.call("set_connection_settings", Json{{"settings", record(20, 60, 60, 3, "subscription", 2000)}});
    ASSERT_TRUE(answer.ok) << answer.value;
    // Subscription is already the mode in the state, so no restart happens even though the rows
    // change.
    EXPECT_EQ(restarts(), std::vector<RestartRecorder::Call>{});
    // Sorted by key, so the check does not depend on the rowid that each rewritten row ends up
    // with.
    EXPECT_EQ(fixture.query("SELECT key, value FROM settings ORDER BY key"), (Rows{{"connect_retries", "3"},
                                                                                   {"connect_timeout_secs", "20"},
                                                                                   {"monitor_mode", "subscription"},
                                                                                   {"other", "kept"},
                                                                                   {"poll_interval_ms", "2000"},
                                                                                   {"request_timeout_secs", "60"},
                                                                                   {"session_timeout_secs", "60"}}));
}

// The six rows are written together: when one fails (a full disk, a refused row), none of the new values stays in
// the table to be loaded at the next start.
TEST_F(ModeChange, AFailedRowEndsTheCommandBeforeTheRecordOrMonitoringChange) {
    const Json stored = record(25, 65, 75, 2, "subscription", 750);
    // A known record is stored first, so a failed call has something concrete to leave unchanged.
    ASSERT_TRUE(fixture.call("set_connection_settings", Json{{"settings", stored}}).ok);
    const Rows rows_before = fixture.query(kRowsQuery);
    const state::ConnectionSettings record_before = fixture.state().settings();

    // The failing row is the first, a middle and the last of the six, so any rows already written
    // in that call must be undone too.
    for (const char* failing_key : {"connect_timeout_secs", "session_timeout_secs", "poll_interval_ms"}) {
        // The refusal matches only rows whose key is the failing key; all the other rows would be
        // accepted.
        fixture.refuse_writes("settings", "database or disk is full", std::string("NEW.key = '") + failing_key + "'");
        const auto answer =
            fixture.call("set_connection_settings", Json{{"settings", record(30, 70, 80, 4, "polling", 500)}});
        // The database's own error text becomes the command's answer.
        EXPECT_EQ(answer.value, Json("database or disk is full")) << failing_key;
        EXPECT_EQ(fixture.query(kRowsQuery), rows_before) << failing_key;
        EXPECT_EQ(fixture.state().settings(), record_before) << failing_key;
        // The mode would change to polling, yet nothing is restarted, because the command ends
        // before the monitoring step.
        EXPECT_EQ(restarts(), std::vector<RestartRecorder::Call>{}) << failing_key;
        // Drops both triggers, so each pass refuses only its own key.
        fixture.execute("DROP TRIGGER refuse_INSERT_settings; DROP TRIGGER refuse_UPDATE_settings;");
    }
}

}  // namespace
}  // namespace qm::app
