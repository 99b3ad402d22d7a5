// The connection lifecycle commands against the node-opcua peer, through the real dispatcher on a temporary
// database (label: integration).
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "command_fixture.hpp"
#include "commands/connection/session_closing.hpp"
#include "commands/connection/session_installing.hpp"
#include "commands/connection/session_lookup.hpp"
#include "commands/connection/session_opening.hpp"
#include "commands/connection/sessions_at_exit.hpp"
#include "opcua/client_test_support.hpp"
#include "opcua/generated/status_codes.hpp"
#include "opcua/scripted_server.hpp"
#include "opcua/services.hpp"
#include "storage/monitor_store.hpp"
#include "support/eventually.hpp"
#include "support/security_policies.hpp"
#include "tcp_watch.hpp"

namespace qm::commands {
namespace {

using namespace std::chrono_literals;
using Rows = std::vector<std::vector<std::string>>;

using testing::kAes128;
using testing::kAes256;
using testing::kBasic256Sha256;
using testing::kPolicyNone;
const std::string kCouldNotConnect = "could not connect to server (timed out or connection refused)";
const std::string kRefusedLogOn = kCouldNotConnect + ": BadUserAccessDenied";

Json connect_arguments(const std::string& name, const std::string& url, const std::string& endpoint_url,
                       const std::string& policy, const std::string& username = "", const std::string& password = "") {
    return Json{
        {"name", name},         {"url", url},          {"endpointUrl", endpoint_url}, {"securityPolicy", policy},
        {"username", username}, {"password", password}};
}

Json update_arguments(const std::string& id, const std::string& name, const std::string& url, const std::string& policy,
                      const std::string& mode, const std::string& username, const std::string& password) {
    return Json{{"connId", id},
                {"name", name},
                {"url", url},
                {"endpointUrl", url},
                {"securityPolicy", policy},
                {"securityMode", mode},
                {"username", username},
                {"password", password}};
}

// The number of sessions the server holds, read through `probe` (which counts itself).
std::uint32_t server_session_count(const opcua::Session& probe) {
    constexpr std::uint32_t kCurrentSessionCount = 2277;  // ServerDiagnosticsSummary.CurrentSessionCount
    opcua::ReadRequest request;
    request.nodes_to_read.push_back(opcua::ReadValueId{
        opcua::NodeId(0, kCurrentSessionCount), static_cast<opcua::UInt32>(opcua::AttributeId::Value), {}, {}});
    const opcua::ReadResponse response =
        asio::co_spawn(state::TaskRuntime::instance().executor(), opcua::read(probe, request), asio::use_future).get();
    const opcua::UInt32* count =
        response.results.at(0).value ? response.results[0].value->get_if<opcua::UInt32>() : nullptr;
    return count ? *count : 0xffffffffu;
}

class ConnectionLifecycle : public ::testing::Test {
protected:
    static void SetUpTestSuite() { peer_ = std::make_unique<opcua::test::PeerProcess>(); }
    static void TearDownTestSuite() { peer_.reset(); }

    static std::string url() { return peer_->endpoint_url(); }

    // Connects and gives the new id; fails the test when the connect fails.
    std::string connect(const Json& arguments) {
        const testing::Answer answer = fixture.call("connect", arguments);
        EXPECT_TRUE(answer.ok) << answer.value;
        return answer.ok ? answer.value["id"].get<std::string>() : std::string();
    }

    void disconnect_all() {
        for (const std::string& id : fixture.state->connections().keys()) fixture.call("disconnect", {{"connId", id}});
    }

    void TearDown() override { disconnect_all(); }

    static std::unique_ptr<opcua::test::PeerProcess> peer_;
    testing::CommandFixture fixture;
};
std::unique_ptr<opcua::test::PeerProcess> ConnectionLifecycle::peer_;

TEST_F(ConnectionLifecycle, ConnectDisconnectReconnectEditAndRemove) {
    const std::string probe_id = connect(connect_arguments("Probe", url(), url(), kPolicyNone));
    const std::shared_ptr<opcua::Session> probe = session_for_connection(*fixture.state, probe_id);
    const std::uint32_t others = server_session_count(*probe);

    // connect
    testing::Answer answer =
        fixture.call("connect", connect_arguments("Press", url(), url(), kPolicyNone, "", "unused-secret"));
    ASSERT_TRUE(answer.ok) << answer.value;
    const std::string id = answer.value["id"];
    const std::string where = " WHERE id = '" + id + "'";
    EXPECT_EQ(id.size(), 36u);
    EXPECT_EQ(server_session_count(*probe), others + 1);
    EXPECT_EQ(to_json_text(answer.value),
              R"({"id":")" + id + R"(","name":"Press","group":"","url":")" + url() + R"(","endpoint_url":")" + url() +
                  R"(","security_policy":")" + kPolicyNone +
                  R"(","security_mode":"None","username":"","has_password":true,"status":"connected",)"
                  R"("connected":true,"pinned":false})");
    auto entry = fixture.entry(id);
    ASSERT_TRUE(entry);
    EXPECT_TRUE(entry->connected);
    EXPECT_TRUE(entry->session);
    EXPECT_TRUE(entry->event_loop);
    const std::shared_ptr<opcua::Session> first = session_for_connection(*fixture.state, id);
    EXPECT_EQ(session_for_connection(*fixture.state, id), first);
    const Rows created = fixture.rows("SELECT created_at FROM connections" + where);
    EXPECT_EQ(fixture.rows("SELECT id, name, security_mode, password FROM connections" + where),
              (Rows{{id, "Press", "None", "unused-secret"}}));

    // disconnect: the session is closed on the server and its loop has ended
    answer = fixture.call("disconnect", {{"connId", id}});
    EXPECT_TRUE(answer.ok && answer.value.is_null()) << answer.value;
    entry = fixture.entry(id);
    EXPECT_EQ(entry->status, "disconnected");
    EXPECT_FALSE(entry->connected || entry->session || entry->event_loop);
    EXPECT_EQ(first->state(), opcua::SessionState::Closed);
    EXPECT_EQ(server_session_count(*probe), others);

    // reconnect
    answer = fixture.call("reconnect", {{"connId", id}});
    ASSERT_TRUE(answer.ok) << answer.value;
    EXPECT_EQ(answer.value["status"], "connected");
    EXPECT_EQ(answer.value["security_mode"], "None");
    const std::shared_ptr<opcua::Session> second = session_for_connection(*fixture.state, id);
    EXPECT_NE(second, first);
    EXPECT_EQ(fixture.rows("SELECT created_at FROM connections" + where), created);
    EXPECT_EQ(server_session_count(*probe), others + 1);

    // an edit that reopens on a secured endpoint with a user name
    answer = fixture.call("update_connection",
                          update_arguments(id, "Press 2", url(), kBasic256Sha256, "Sign", "operator", "operator-pass"));
    ASSERT_TRUE(answer.ok) << answer.value;
    EXPECT_EQ(answer.value["status"], "connected");
    EXPECT_EQ(answer.value["security_mode"], "Sign");
    EXPECT_EQ(answer.value["has_password"], true);
    EXPECT_EQ(second->state(), opcua::SessionState::Closed);
    const std::shared_ptr<opcua::Session> third = session_for_connection(*fixture.state, id);
    EXPECT_EQ(server_session_count(*probe), others + 1);
    EXPECT_EQ(
        fixture.rows("SELECT name, security_policy, security_mode, username, password, created_at FROM connections" +
                     where),
        (Rows{{"Press 2", kBasic256Sha256, "Sign", "operator", "operator-pass", created[0][0]}}));

    // an edit whose server cannot be reached: stored, and replied as failed
    const std::string closed = "opc.tcp://127.0.0.1:" + std::to_string(testing::closed_port());
    answer = fixture.call("update_connection", update_arguments(id, "Press 3", closed, kPolicyNone, "None", "", ""));
    ASSERT_TRUE(answer.ok) << answer.value;
    const std::string status = answer.value["status"];
    EXPECT_EQ(status.rfind("error: Bad", 0), 0u) << status;
    EXPECT_EQ(answer.value["connected"], false);
    EXPECT_EQ(answer.value["has_password"], true);
    EXPECT_EQ(third->state(), opcua::SessionState::Closed);
    EXPECT_EQ(server_session_count(*probe), others);
    entry = fixture.entry(id);
    EXPECT_EQ(entry->status, status);
    EXPECT_FALSE(entry->connected || entry->session || entry->event_loop);
    EXPECT_EQ(fixture.rows("SELECT url, security_mode, password FROM connections" + where),
              (Rows{{closed, "None", "operator-pass"}}));

    // remove
    answer = fixture.call("remove_connection", {{"connId", id}});
    EXPECT_TRUE(answer.ok && answer.value.is_null()) << answer.value;
    EXPECT_FALSE(fixture.entry(id));
    EXPECT_TRUE(fixture.rows("SELECT id FROM connections" + where).empty());
    EXPECT_EQ(server_session_count(*probe), others);
    EXPECT_EQ(fixture.state->lifecycle_locks().active_count(), 0u);
}

// Which endpoint a session is opened on: the mode of the endpoint chosen is stored and replied.
TEST_F(ConnectionLifecycle, EndpointChoice) {
    const testing::Answer listed = fixture.call("get_endpoints", {{"url", url()}});
    ASSERT_TRUE(listed.ok) << listed.value;
    const auto first_mode_of = [&](const std::string& policy) {
        for (const Json& endpoint : listed.value)
            if (endpoint["security_policy"] == policy) return endpoint["security_mode"].get<std::string>();
        return std::string("none listed");
    };
    struct Case {
        std::string endpoint_url;
        std::string policy;
        std::string expected;  // the mode, or the error text
        bool ok;
    };
    const Case cases[] = {
        {url(), kPolicyNone, "None", true},
        {"opc.tcp://127.0.0.1:1/not-advertised", "", "None", true},
        {url(), kBasic256Sha256, first_mode_of(kBasic256Sha256), true},
        {"opc.tcp://127.0.0.1:1/not-advertised", kAes256, first_mode_of(kAes256), true},
        {url(), "http://opcfoundation.org/UA/SecurityPolicy#Basic128Rsa15",
         "server advertised no endpoint with security policy "
         "'http://opcfoundation.org/UA/SecurityPolicy#Basic128Rsa15'",
         false},
    };
    for (const Case& one : cases) {
        const testing::Answer answer =
            fixture.call("connect", connect_arguments("c", url(), one.endpoint_url, one.policy));
        EXPECT_EQ(answer.ok, one.ok) << one.policy;
        EXPECT_EQ(answer.ok ? answer.value["security_mode"] : answer.value, one.expected) << one.policy;
    }
    EXPECT_EQ(fixture.state->connections().size(), 4u);

    // connect opens the mode the page picked when it names one, and stores it.
    for (const std::string mode : {"SignAndEncrypt", "Sign"}) {
        Json arguments = connect_arguments("c", url(), url(), kAes256);
        arguments["securityMode"] = mode;
        const testing::Answer answer = fixture.call("connect", arguments);
        ASSERT_TRUE(answer.ok) << answer.value;
        EXPECT_EQ(answer.value["security_mode"], mode);
        const std::string stored_id = answer.value["id"].get<std::string>();
        EXPECT_EQ(fixture.rows("SELECT security_mode FROM connections WHERE id = '" + stored_id + "'"), (Rows{{mode}}));
    }

    // A given mode picks among the endpoints of one policy.
    const std::string id = connect(connect_arguments("c", url(), url(), kPolicyNone));
    for (const std::string& policy : {kBasic256Sha256, kAes128, kAes256}) {
        for (const std::string mode : {"SignAndEncrypt", "Sign"}) {
            const testing::Answer answer =
                fixture.call("update_connection", update_arguments(id, "c", url(), policy, mode, "", ""));
            ASSERT_TRUE(answer.ok) << answer.value;
            EXPECT_EQ(answer.value["security_mode"], mode) << policy;
            EXPECT_EQ(answer.value["status"], "connected") << policy;
            EXPECT_EQ(fixture.rows("SELECT security_mode FROM connections WHERE id = '" + id + "'"), (Rows{{mode}}));
        }
    }
}

// Who the session logs on as: anonymous without security or without a user name, else the user as given.
TEST_F(ConnectionLifecycle, Identity) {
    struct Case {
        std::string policy;
        std::string username;
        std::string password;
        bool connects;
    };
    const Case cases[] = {
        {kPolicyNone, "operator", "wrong", true},
        {kBasic256Sha256, "", "wrong", true},
        {kBasic256Sha256, "operator", "operator-pass", true},
        {kAes256, "operator", "operator-pass", true},
        {kBasic256Sha256, "operator", "wrong", false},
        {kBasic256Sha256, "operator", "", false},
    };
    for (const Case& one : cases) {
        const testing::Answer answer =
            fixture.call("connect", connect_arguments("c", url(), url(), one.policy, one.username, one.password));
        EXPECT_EQ(answer.ok, one.connects) << one.policy << " " << one.username << "/" << one.password;
        if (one.connects) {
            EXPECT_EQ(answer.value["username"], one.username);
        } else {
            EXPECT_EQ(answer.value, kRefusedLogOn);
        }
        if (!one.password.empty()) {
            const std::string text = to_json_text(answer.value);
            EXPECT_EQ(text.find(one.password), std::string::npos) << text;
        }
    }
    EXPECT_EQ(fixture.rows("SELECT COUNT(*) || '' FROM connections"), (Rows{{"4"}}));
}

TEST_F(ConnectionLifecycle, RemovingAConnectedConnectionTakesItsMonitorsAndSavedNodesAlong) {
    const std::string id = connect(connect_arguments("Press", url(), url(), kPolicyNone));
    fixture.execute(
        "INSERT INTO connections (id, name, url, created_at) VALUES ('other', 'Other', 'opc.tcp://x:1', 'now');");
    for (const std::string& owner : {id, std::string("other")}) {
        const state::MonitorInfo monitor{"m-" + owner, owner, "default"};
        const state::SavedNode node{"n-" + owner, owner, monitor.id, "ns=2;s=A", "A", "A", "Double", true};
        fixture.state->with_db([&](storage::Database& database) {
            storage::insert_monitor(database, monitor.id, owner, monitor.name);
            storage::upsert_saved_node(database, node);
        });
        fixture.state->monitors().insert(monitor.id, monitor);
        fixture.state->saved_nodes().insert(node.id, node);
    }
    // A subscription the server does not know: its deletion fails, which does not stop the removal.
    fixture.state->connections().update_entry(id, [](state::ConnectionEntry& entry) {
        entry.subscription_id = 4242;
        entry.monitored_items.insert("ns=2;s=A", 17);
    });
    const std::shared_ptr<opcua::Session> session = session_for_connection(*fixture.state, id);

    const testing::Answer answer = fixture.call("remove_connection", {{"connId", id}});
    EXPECT_TRUE(answer.ok && answer.value.is_null()) << answer.value;
    EXPECT_EQ(session->state(), opcua::SessionState::Closed);
    EXPECT_FALSE(fixture.entry(id));
    EXPECT_EQ(fixture.state->monitors().keys(), std::vector<std::string>{"m-other"});
    EXPECT_EQ(fixture.state->saved_nodes().keys(), std::vector<std::string>{"n-other"});
    EXPECT_EQ(fixture.rows("SELECT id FROM connections"), (Rows{{"other"}}));
    EXPECT_EQ(fixture.rows("SELECT id FROM monitors"), (Rows{{"m-other"}}));
    EXPECT_EQ(fixture.rows("SELECT id FROM saved_nodes"), (Rows{{"n-other"}}));
}

// Commands on one connection at once: every call is answered, the entry stays consistent, and once the removal
// has run nothing brings the connection back, in memory or in the table, not even an edit that was reopening
// the session when the removal came.
TEST_F(ConnectionLifecycle, ManyCommandsOnOneConnectionAtOnce) {
    const std::string id = connect(connect_arguments("Press", url(), url(), kPolicyNone));
    const auto edit = [&](int round) {
        return fixture.start("update_connection", update_arguments(id, "Press " + std::to_string(round), url(),
                                                                   kPolicyNone, "None", "", ""));
    };
    const auto wait_all = [&](const std::vector<std::shared_ptr<testing::RecordingResponder>>& calls) {
        std::set<std::string> texts;
        for (const auto& call : calls) {
            const auto answer = call->wait(std::chrono::seconds(120));
            EXPECT_TRUE(answer) << "a call was never answered";
            if (answer && !answer->ok) texts.insert(answer->value.get<std::string>());
        }
        return texts;
    };

    std::vector<std::shared_ptr<testing::RecordingResponder>> calls;
    for (int round = 0; round < 6; ++round) {
        calls.push_back(fixture.start("disconnect", {{"connId", id}}));
        calls.push_back(fixture.start("reconnect", {{"connId", id}}));
        calls.push_back(edit(round));
    }
    for (const std::string& text : wait_all(calls)) EXPECT_EQ(text, "connection is already connected");
    const auto entry = fixture.entry(id);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->connected, static_cast<bool>(entry->session));
    EXPECT_EQ(entry->connected, entry->status == "connected") << entry->status;

    // The edit reopens the session; the removal is sent right after it.
    if (!entry->connected) fixture.call("reconnect", {{"connId", id}});
    calls = {edit(6), fixture.start("remove_connection", {{"connId", id}})};
    for (int round = 7; round < 10; ++round) {
        calls.push_back(fixture.start("reconnect", {{"connId", id}}));
        calls.push_back(edit(round));
    }
    // The calls reach the lock in no fixed order: a reconnect may come before the removal.
    for (const std::string& text : wait_all(calls)) {
        EXPECT_TRUE(text == "connection '" + id + "' not found" || text == "connection is already connected") << text;
    }
    EXPECT_FALSE(fixture.entry(id));
    EXPECT_TRUE(fixture.rows("SELECT id FROM connections").empty());
    EXPECT_EQ(fixture.state->lifecycle_locks().active_count(), 0u);
}

// A refused log-on, a closed port and a connect that runs out of time: each is answered without waiting for a
// long time-out, and afterwards nothing of the failed attempt talks to the server any more.
TEST_F(ConnectionLifecycle, FailedConnectsLeaveNothingTryingAgain) {
    const std::string closed = "opc.tcp://127.0.0.1:" + std::to_string(testing::closed_port());
    struct Case {
        std::string name;
        std::string url;
        std::uint32_t connect_timeout_secs;
        std::string username;
        std::string password;
    };
    const Case cases[] = {
        {"wrong password", url(), 300, "operator", "wrong"},
        {"closed port", closed, 300, "", ""},
        {"out of time", url(), 0, "", ""},
    };
    for (const Case& one : cases) {
        state::ConnectionSettings settings = fixture.state->settings();
        settings.connect_retries = 3;
        settings.connect_timeout_secs = one.connect_timeout_secs;
        fixture.state->set_settings(settings);

        const testing::Answer answer = fixture.call(
            "connect", connect_arguments("c", one.url, one.url, kBasic256Sha256, one.username, one.password));
        ASSERT_FALSE(answer.ok) << one.name << ": " << answer.value;
        const std::string text = answer.value.get<std::string>();
        if (one.name == "closed port") {
            EXPECT_EQ(text.rfind("Bad", 0), 0u) << text;
        } else {
            EXPECT_EQ(text, one.name == "wrong password" ? kRefusedLogOn : kCouldNotConnect) << one.name;
        }
        EXPECT_EQ(text.find("wrong"), std::string::npos) << text;
        const testing::TcpSockets before = testing::sockets_of(peer_->port());
        // The silence under test: a retry left running would connect again within this time (its waits are
        // 250 ms, 500 ms and 1 s), and the attempt's own connection has closed by its end.
        std::this_thread::sleep_for(3s);
        const testing::TcpSockets after = testing::sockets_of(peer_->port());
        EXPECT_TRUE(std::includes(before.far_ports.begin(), before.far_ports.end(), after.far_ports.begin(),
                                  after.far_ports.end()))
            << one.name << ": new connections to the server after the answer";
        EXPECT_EQ(after.open_to_server, 0) << one.name << ": a connection to the server is still open";
    }
    EXPECT_EQ(fixture.state->connections().size(), 0u);
    EXPECT_TRUE(fixture.rows("SELECT id FROM connections").empty());
}

// A server that answers GetEndpoints and then fails the session: a refusal it sends is named after the text, a
// connection it closes as it opens adds nothing. Each case is retried once before the session gives up.
TEST_F(ConnectionLifecycle, TheConnectTextNamesTheServersReasonOnly) {
    using opcua::test::Received;
    using opcua::test::Reply;
    struct Case {
        const char* name;
        bool close_session_connections;
        std::optional<opcua::StatusCode> create_session_fault;
        std::string expected;
    };
    const Case cases[] = {
        {"connection closed as it opens", true, std::nullopt, kCouldNotConnect},
        {"CreateSession refused", false, opcua::status::BadTooManySessions, kCouldNotConnect + ": BadTooManySessions"},
    };
    state::ConnectionSettings settings = fixture.state->settings();
    settings.connect_retries = 1;
    fixture.state->set_settings(settings);
    opcua::test::TestRuntime runtime;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<int> endpoint_requests{0};
        std::unique_ptr<opcua::test::ScriptedServer> server;
        server = std::make_unique<opcua::test::ScriptedServer>(
            runtime.executor(), [&](const Received& request) -> std::optional<Reply> {
                if (request.is<opcua::GetEndpointsRequest>() && ++endpoint_requests == 1 &&
                    c.close_session_connections) {
                    server->set_refusing(true);  // from the session's first connection on
                }
                if (request.is<opcua::CreateSessionRequest>() && c.create_session_fault)
                    return opcua::test::fault(*c.create_session_fault, request);
                return std::nullopt;
            });
        const testing::Answer answer =
            fixture.call("connect", connect_arguments("c", server->url(), server->url(), kPolicyNone));
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.value, c.expected);
        EXPECT_EQ(server->connections(), 3) << "one for the endpoints, two for the session";
    }
}

// An anonymous connect on None asks for the endpoints once when the chosen endpoint has the URL that was asked,
// and again at the chosen endpoint's URL otherwise; either way it reads and trusts no server certificate.
TEST_F(ConnectionLifecycle, AnonymousConnectOnNoneAsksForTheEndpointsOnceAndLeavesTheTrustedFolderAlone) {
    struct Case {
        const char* name;
        std::string url_suffix;  // to the URL the server advertises
        int endpoint_requests;
        int connections;
    };
    const Case cases[] = {
        {"the advertised URL", "", 1, 2},
        {"another text of the same address", "/", 2, 3},
    };
    opcua::test::TestRuntime runtime;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        opcua::test::ScriptedServer server(runtime.executor());
        const std::string asked = server.url() + c.url_suffix;
        const std::string id = connect(connect_arguments("c", asked, asked, kPolicyNone));
        EXPECT_EQ(server.count<opcua::GetEndpointsRequest>(), c.endpoint_requests);
        EXPECT_EQ(server.connections(), c.connections);
        EXPECT_TRUE(std::filesystem::is_empty(fixture.state->pki_dir() / "trusted"));
        fixture.call("remove_connection", {{"connId", id}});
    }
}

// The first client built on a fresh data folder creates the own certificate and its private key, whatever it is
// built for: a discovery call, or a connect on None that trusts no server certificate.
TEST_F(ConnectionLifecycle, TheFirstClientOnAFreshDataFolderCreatesTheOwnCertificate) {
    namespace fs = std::filesystem;
    struct Case {
        const char* command;
        Json arguments;
    };
    const Case cases[] = {
        {"get_endpoints", {{"url", url()}}},
        {"find_servers", {{"url", url()}}},
        {"connect", connect_arguments("c", url(), url(), kPolicyNone)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        testing::CommandFixture fresh;
        const fs::path pki = fresh.state->pki_dir();
        const testing::Answer answer = fresh.call(c.command, c.arguments);
        ASSERT_TRUE(answer.ok) << answer.value;
        EXPECT_TRUE(fs::is_regular_file(pki / "own" / "cert.der"));
        ASSERT_TRUE(fs::is_regular_file(pki / "private" / "private.pem"));
        EXPECT_EQ(fs::status(pki / "private" / "private.pem").permissions() & fs::perms::mask,
                  fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(fs::status(pki / "private").permissions() & fs::perms::mask, fs::perms::owner_all);
        EXPECT_TRUE(fs::is_empty(pki / "trusted"));
        if (answer.value.contains("id")) fresh.call("disconnect", {{"connId", answer.value["id"]}});
    }
}

// A store whose own certificate cannot be made (a file stands where its folder belongs) is no reason to refuse an
// operation that trusts no server certificate: discovery and a connect on None go on.
TEST_F(ConnectionLifecycle, AStoreThatCannotBeSetUpStopsNeitherDiscoveryNorANoneConnect) {
    namespace fs = std::filesystem;
    testing::CommandFixture blocked;
    const fs::path pki = blocked.state->pki_dir();
    fs::create_directories(pki);
    std::ofstream(pki / "own") << "not a folder";
    for (const auto& [command, arguments] :
         {std::pair{"get_endpoints", Json{{"url", url()}}}, std::pair{"find_servers", Json{{"url", url()}}},
          std::pair{"connect", connect_arguments("c", url(), url(), kPolicyNone)}}) {
        SCOPED_TRACE(command);
        const testing::Answer answer = blocked.call(command, arguments);
        EXPECT_TRUE(answer.ok) << answer.value;
        if (answer.ok && answer.value.contains("id")) blocked.call("disconnect", {{"connId", answer.value["id"]}});
    }
    EXPECT_FALSE(fs::exists(pki / "private" / "private.pem"));
}

// Runs the awaitable on the task runtime and gives its result (a future needs a default constructible one).
template <typename Result>
Result run(asio::awaitable<Result> awaitable) {
    auto wrapped = [](asio::awaitable<Result> inner) -> asio::awaitable<std::optional<Result>> {
        Result result = co_await std::move(inner);
        co_return std::optional<Result>(std::move(result));
    };
    return *asio::co_spawn(state::TaskRuntime::instance().executor(), wrapped(std::move(awaitable)), asio::use_future)
                .get();
}

void run(asio::awaitable<void> awaitable) {
    asio::co_spawn(state::TaskRuntime::instance().executor(), std::move(awaitable), asio::use_future).get();
}

using testing::eventually;

// A server that goes away while three connections hold sessions on it, with no reconnect retries. "Lost" is
// marked once its session gives up, with its polling task ended. The other two give up while the test holds
// their lifecycle locks, as a command running at that moment would: "Reopened" is disconnected and reconnected
// to another server under the lock, as the commands do; "Replaced" gets a new session without its old loop being
// aborted, so that only the session check keeps the late give-up off the entry. Neither is marked, and the
// page is told of "Lost" alone.
TEST_F(ConnectionLifecycle, OnlyTheEntryStillHoldingASessionThatGaveUpIsMarked) {
    opcua::test::PeerProcess doomed;
    state::ConnectionSettings settings = fixture.state->settings();
    settings.connect_retries = 0;
    settings.monitor_mode = state::MonitorMode::polling;
    fixture.state->set_settings(settings);
    const std::string lost =
        connect(connect_arguments("Lost", doomed.endpoint_url(), doomed.endpoint_url(), kPolicyNone));
    const std::string reopened =
        connect(connect_arguments("Reopened", doomed.endpoint_url(), doomed.endpoint_url(), kPolicyNone));
    const std::string replaced =
        connect(connect_arguments("Replaced", doomed.endpoint_url(), doomed.endpoint_url(), kPolicyNone));
    const testing::Answer saved = fixture.call("save_node", {{"connId", lost},
                                                             {"monitorId", ""},
                                                             {"nodeId", "ns=2;s=Monitoring.Counter"},
                                                             {"browseName", "2:Counter"},
                                                             {"displayName", "Counter"},
                                                             {"dataType", "Int32"}});
    ASSERT_TRUE(saved.ok) << saved.value;
    ASSERT_TRUE(fixture.call("start_monitoring", {{"id", saved.value["id"]}}).ok);
    const std::optional<state::TaskHandle> polling = fixture.entry(lost)->monitor_task;
    ASSERT_TRUE(polling);

    const std::shared_ptr<state::AppState> state = fixture.state;
    std::optional<state::LifecycleLock> reopened_lock(run(state->lifecycle_locks().lock(reopened)));
    std::optional<state::LifecycleLock> replaced_lock(run(state->lifecycle_locks().lock(replaced)));
    const std::shared_ptr<opcua::Session> reopened_old = fixture.entry(reopened)->session;
    const std::shared_ptr<opcua::Session> replaced_old = fixture.entry(replaced)->session;
    const state::TaskHandle reopened_old_loop = *fixture.entry(reopened)->event_loop;
    const state::TaskHandle replaced_old_loop = *fixture.entry(replaced)->event_loop;
    doomed.kill();

    // The mark is complete once the page is told of it: the session and the polling task are taken out first.
    const auto told_of_lost = [&] {
        for (const auto& [name, payload] : fixture.app->events_so_far())
            if (name == "connection-status" && payload["id"] == lost) return true;
        return false;
    };
    ASSERT_TRUE(eventually(told_of_lost)) << fixture.entry(lost)->status;
    const state::ConnectionEntry marked = *fixture.entry(lost);
    EXPECT_FALSE(marked.connected);
    EXPECT_EQ(marked.status.rfind("error: Bad", 0), 0u) << marked.status;
    EXPECT_FALSE(marked.session);
    EXPECT_FALSE(marked.monitor_task);
    EXPECT_TRUE(eventually([&] { return polling->is_finished(); })) << "the polling task still runs";
    ASSERT_TRUE(eventually([&] {
        return reopened_old->state() == opcua::SessionState::GaveUp &&
               replaced_old->state() == opcua::SessionState::GaveUp;
    }));

    const SessionTarget elsewhere{url(), url(), kPolicyNone, std::nullopt, "", ""};
    run(close_session(state, reopened));
    ASSERT_TRUE(
        run(install_session_in_map(state, reopened, run(open_session(state, fixture.app, reopened, elsewhere)))));
    ReplacedLiveParts left_running;
    OpenedSession replacement = run(open_session(state, fixture.app, replaced, elsewhere));
    state->connections().update_entry(replaced, [&](state::ConnectionEntry& entry) {
        left_running = install_session(entry, std::move(replacement));
    });
    reopened_lock.reset();
    replaced_lock.reset();

    EXPECT_TRUE(eventually([&] { return reopened_old_loop.is_finished() && replaced_old_loop.is_finished(); }));
    // The page hears of the mark at once, and of nothing for the two entries left alone.
    std::vector<Json> status_events;
    for (const auto& [name, payload] : fixture.app->events_so_far())
        if (name == "connection-status") status_events.push_back(payload);
    EXPECT_EQ(status_events, (std::vector<Json>{{{"id", lost}, {"status", marked.status}, {"connected", false}}}));
    for (const std::string& id : {reopened, replaced}) {
        const state::ConnectionEntry entry = *fixture.entry(id);
        EXPECT_EQ(entry.status, "connected") << entry.name;
        EXPECT_TRUE(entry.connected) << entry.name;
        ASSERT_TRUE(entry.session) << entry.name;
        EXPECT_EQ(entry.session->state(), opcua::SessionState::Connected) << entry.name;
    }
}

TEST_F(ConnectionLifecycle, SessionsAreClosedAtExit) {
    std::vector<std::shared_ptr<opcua::Session>> sessions;
    for (const std::string& policy : {kPolicyNone, kAes128}) {
        const std::string id = connect(connect_arguments("c", url(), url(), policy));
        sessions.push_back(session_for_connection(*fixture.state, id));
    }
    close_open_sessions(*fixture.state);
    for (const auto& session : sessions) EXPECT_EQ(session->state(), opcua::SessionState::Closed);
}

// A failed save keeps the new connection in memory, connected, and replies the database's text.
TEST_F(ConnectionLifecycle, ConnectWhoseSaveFailsRepliesTheDatabaseText) {
    fixture.execute(
        "CREATE TRIGGER refuse_insert BEFORE INSERT ON connections BEGIN SELECT RAISE(ABORT, 'insert refused'); "
        "END;");
    const testing::Answer answer = fixture.call("connect", connect_arguments("Press", url(), url(), kPolicyNone));
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, "insert refused");
    const auto entries = fixture.state->connections().values();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(entries[0].connected);
    EXPECT_TRUE(fixture.rows("SELECT id FROM connections").empty());
}

}  // namespace
}  // namespace qm::commands
