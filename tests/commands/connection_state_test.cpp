// The connection lifecycle commands on connections that hold no live session: the identity choice, the
// session lookup's texts, closing, editing and removing stored connections, and the database failures.
#include <gtest/gtest.h>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>

#include "command_fixture.hpp"
#include "commands/connection/connection_store.hpp"
#include "commands/connection/session_lookup.hpp"
#include "commands/connection/session_opening.hpp"
#include "commands/support/command_error.hpp"
#include "opcua/endpoint_choice.hpp"
#include "state/task_handle.hpp"
#include "support/eventually.hpp"

namespace qm::commands {
namespace {

using namespace std::chrono_literals;
using opcua::MessageSecurityMode;
using testing::eventually;

// Each row pairs a mode and credentials with the expected anonymity. Mode None gives an anonymous
// identity whatever the credentials. An empty user name gives one under Sign or SignAndEncrypt. A
// non-empty name under any other mode keeps name and password as given, even a single space or an
// empty password, and even with mode Invalid.
TEST(SessionIdentity, AnonymousWithoutSecurityOrWithoutUserName) {
    struct Case {
        MessageSecurityMode mode;
        std::string username;
        std::string password;
        bool anonymous;
    };
    const Case cases[] = {
        {MessageSecurityMode::None, "operator", "secret", true},
        {MessageSecurityMode::Sign, "", "secret", true},
        {MessageSecurityMode::SignAndEncrypt, "", "", true},
        {MessageSecurityMode::Sign, "operator", "secret", false},
        {MessageSecurityMode::SignAndEncrypt, "operator", "", false},
        {MessageSecurityMode::Invalid, " ", " ", false},
    };
    for (const Case& one : cases) {
        const opcua::UserIdentity identity = session_identity(one.mode, one.username, one.password);
        // The loop has no row index, so the mode text and user name in the message identify the
        // failing row.
        EXPECT_EQ(identity.is_anonymous(), one.anonymous) << opcua::security_mode_text(one.mode) << " " << one.username;
        // Only named identities carry credentials to compare; anonymous ones are checked by
        // is_anonymous alone.
        if (!one.anonymous) {
            EXPECT_EQ(identity.user_name(), one.username);
            EXPECT_EQ(identity.password(), one.password);
        }
    }
}

// The group "Hall", the password "stored-secret" and the final true flag are what the edit test
// expects to survive an update; the reply there shows that flag as pinned.
state::ConnectionRecord stored(std::string id, std::string name) {
    return state::ConnectionRecord{
        std::move(id), std::move(name), "Hall", "opc.tcp://127.0.0.1:1", "opc.tcp://127.0.0.1:1/ep",
        "None",        "Sign",          "op",   "stored-secret",         true};
}

// A task that runs until it is aborted.
state::TaskHandle endless_task() {
    // The one-hour timer keeps the coroutine suspended far beyond any test, so the task ends only
    // when something aborts it.
    return state::TaskHandle::spawn([]() -> asio::awaitable<void> {
        asio::steady_timer timer(co_await asio::this_coro::executor, 1h);
        co_await timer.async_wait(asio::use_awaitable);
    });
}

// gtest builds a new fixture for every test, so the in-memory state and the table start empty each
// time.
class ConnectionState : public ::testing::Test {
protected:
    // A stored connection in memory and in the table, in the given state.
    void add(const state::ConnectionRecord& record, std::string status, bool connected) {
        // Starting from the record and then overriding status and connected lets a test place an
        // entry in any state without opening a session.
        state::ConnectionEntry entry = state::ConnectionEntry::from_record(record);
        entry.status = std::move(status);
        entry.connected = connected;
        fixture.state->connections().insert(record.id, std::move(entry));
        // The same record goes to the table, so commands that read, update or delete rows find it;
        // tests check memory and rows separately.
        save_connection(*fixture.state, record);
    }

    testing::CommandFixture fixture;
};

// An unknown id is quoted exactly as sent, quote and spaces included. Known ids are named by their
// connection name, even an empty one. An error status counts as not connected just like
// "disconnected". A connected flag with no session gives the third text.
TEST_F(ConnectionState, SessionLookupNamesTheIdOrTheConnection) {
    add(stored("c-off", "Press 1"), "disconnected", false);
    add(stored("c-failed", "Press 2"), "error: BadTimeout: late", false);
    add(stored("c-empty-name", ""), "disconnected", false);
    add(stored("c-no-session", "Press 3"), "connected", true);
    const std::pair<std::string, std::string> cases[] = {
        {"c-unknown ' x", "connection 'c-unknown ' x' not found"},
        {"c-off", "connection 'Press 1' is not connected"},
        {"c-failed", "connection 'Press 2' is not connected"},
        {"c-empty-name", "connection '' is not connected"},
        {"c-no-session", "connection 'Press 3' has no active session"},
    };
    for (const auto& [id, text] : cases) {
        // Every case must throw CommandError; a returned session is recorded as a failure and the
        // loop goes on.
        try {
            session_for_connection(*fixture.state, id);
            ADD_FAILURE() << id << " gave a session";
        } catch (const CommandError& error) {
            EXPECT_EQ(error.what(), text);
        }
    }
}

// The entry starts with an error status, two running tasks, a subscription id and one monitored
// item. Disconnect must clear all of them and set the status to "disconnected".
TEST_F(ConnectionState, DisconnectEndsEveryTaskAndMarksTheEntryDisconnected) {
    add(stored("c1", "Press"), "error: BadTimeout: late", false);
    const state::TaskHandle polling = endless_task();
    const state::TaskHandle loop = endless_task();
    fixture.state->connections().update_entry("c1", [&](state::ConnectionEntry& entry) {
        entry.monitor_task = polling;
        entry.event_loop = loop;
        entry.subscription_id = 7;
        entry.monitored_items.insert("ns=2;s=A", 1);
    });

    // A successful disconnect replies ok with a null value.
    const testing::Answer answer = fixture.call("disconnect", {{"connId", "c1"}});
    EXPECT_TRUE(answer.ok) << answer.value;
    EXPECT_TRUE(answer.value.is_null());
    const auto entry = fixture.entry("c1");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->status, "disconnected");
    EXPECT_FALSE(entry->connected);
    EXPECT_FALSE(entry->monitor_task);
    EXPECT_FALSE(entry->event_loop);
    EXPECT_FALSE(entry->subscription_id);
    EXPECT_TRUE(entry->monitored_items.empty());
    // The tasks may end after disconnect returns, so the check is retried through eventually. The
    // test's own handles show whether the aborted tasks really finished.
    EXPECT_TRUE(eventually([&] { return polling.is_finished(); }));
    EXPECT_TRUE(eventually([&] { return loop.is_finished(); }));

    // An unknown id is refused with the not-found text as the reply value.
    EXPECT_EQ(fixture.call("disconnect", {{"connId", "c2"}}).value, "connection 'c2' not found");
}

// Both reconnect and update_connection refuse an id that does not exist. Reconnect also refuses an
// entry already marked connected.
TEST_F(ConnectionState, UnknownAndAlreadyConnectedIdsAreRefused) {
    add(stored("c-on", "Press"), "connected", true);
    const std::tuple<std::string, Json, Json> cases[] = {
        {"reconnect", {{"connId", "nope"}}, "connection 'nope' not found"},
        {"reconnect", {{"connId", "c-on"}}, "connection is already connected"},
        {"update_connection",
         {{"connId", "nope"},
          {"name", "n"},
          {"url", "u"},
          {"endpointUrl", "e"},
          {"securityPolicy", "p"},
          {"securityMode", "None"},
          {"username", ""},
          {"password", ""}},
         "connection 'nope' not found"},
    };
    for (const auto& [command, payload, text] : cases) {
        const testing::Answer answer = fixture.call(command, payload);
        EXPECT_FALSE(answer.ok) << command;
        EXPECT_EQ(answer.value, text) << command;
    }
    // None of the refused commands may write a row, so the table still holds only c-on.
    EXPECT_EQ(fixture.rows("SELECT id FROM connections ORDER BY id"),
              (std::vector<std::vector<std::string>>{{"c-on"}}));

    // Removing an unknown id is not an error: the reply is ok and null, and the one stored entry
    // stays.
    const testing::Answer removed = fixture.call("remove_connection", {{"connId", "nope"}});
    EXPECT_TRUE(removed.ok);
    EXPECT_TRUE(removed.value.is_null());
    EXPECT_EQ(fixture.state->connections().size(), 1u);
}

// An edit of a connection that is not connected: the stored password, group and pin stay, the texts are stored
// as sent, and the entry keeps its failure status while the reply says "disconnected".
TEST_F(ConnectionState, EditOfAConnectionThatIsNotConnectedKeepsPasswordGroupAndPin) {
    add(stored("c1", "Press"), "error: BadTimeout: late", false);
    // The name and URL carry surrounding spaces that must be kept. An empty password keeps the
    // stored one, and an empty user name is accepted as sent.
    const testing::Answer answer = fixture.call("update_connection", {{"connId", "c1"},
                                                                      {"name", " Press 2 "},
                                                                      {"url", " opc.tcp://h:1 "},
                                                                      {"endpointUrl", "opc.tcp://h:1/x"},
                                                                      {"securityPolicy", "Basic256Sha256"},
                                                                      {"securityMode", "SignAndEncrypt"},
                                                                      {"username", ""},
                                                                      {"password", ""}});
    ASSERT_TRUE(answer.ok) << answer.value;
    // The reply reports has_password rather than the password itself. The group and pinned flag
    // come from the stored record, since the payload sends neither.
    EXPECT_EQ(
        to_json_text(answer.value),
        R"({"id":"c1","name":" Press 2 ","group":"Hall","url":" opc.tcp://h:1 ","endpoint_url":"opc.tcp://h:1/x",)"
        R"("security_policy":"Basic256Sha256","security_mode":"SignAndEncrypt","username":"",)"
        R"("has_password":true,"status":"disconnected","connected":false,"pinned":true})");
    const auto entry = fixture.entry("c1");
    EXPECT_EQ(entry->status, "error: BadTimeout: late");
    EXPECT_EQ(entry->password, "stored-secret");
    EXPECT_EQ(entry->security_mode, "SignAndEncrypt");
    // The row shows the same edit. CAST(pinned AS TEXT) turns the stored true into "1".
    EXPECT_EQ(
        fixture.rows("SELECT name, url, \"group\", security_mode, password, CAST(pinned AS TEXT) FROM connections"),
        (std::vector<std::vector<std::string>>{
            {" Press 2 ", " opc.tcp://h:1 ", "Hall", "SignAndEncrypt", "stored-secret", "1"}}));
}

// A trigger makes every DELETE on connections abort. The command's database step then fails after
// the in-memory state was already cleared.
TEST_F(ConnectionState, FailedDeletionIsRepliedWhileMemoryIsCleared) {
    add(stored("c1", "Press"), "disconnected", false);
    // One monitor belongs to c1 and one to another connection, so the test can show only c1's
    // monitors are dropped.
    fixture.state->monitors().insert("m1", state::MonitorInfo{"m1", "c1", "default"});
    fixture.state->monitors().insert("m2", state::MonitorInfo{"m2", "c-other", "default"});
    fixture.execute(
        "CREATE TRIGGER refuse_delete BEFORE DELETE ON connections BEGIN SELECT RAISE(ABORT, 'deletion refused'); "
        "END;");

    // The RAISE message becomes the reply value of the failed command.
    const testing::Answer answer = fixture.call("remove_connection", {{"connId", "c1"}});
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, "deletion refused");
    // Memory is cleared regardless: the entry and monitor m1 are gone, m2 stays, and the refused
    // DELETE leaves the row in the table.
    EXPECT_FALSE(fixture.entry("c1"));
    EXPECT_EQ(fixture.state->monitors().keys(), std::vector<std::string>{"m2"});
    EXPECT_EQ(fixture.rows("SELECT id FROM connections"), (std::vector<std::vector<std::string>>{{"c1"}}));
}

}  // namespace
}  // namespace qm::commands
