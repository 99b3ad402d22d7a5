// Leaving a connection whose server stopped answering, through the real dispatcher against a scripted server:
// disconnect, remove_connection and an edit end within seconds, as the goodbye requests share one short budget
// and none is waited for once one went unanswered; CloseSession still goes out, so that the server can end the
// session when it answers again.
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "command_fixture.hpp"
#include "commands/connection/session_lookup.hpp"
#include "opcua/client_test_support.hpp"
#include "opcua/generated/node_ids.hpp"
#include "opcua/scripted_server.hpp"
#include "opcua/subscription_services.hpp"
#include "opcua/timing.hpp"
#include "state/connection_settings.hpp"
#include "support/eventually.hpp"

namespace qm::commands {
namespace {

using namespace std::chrono_literals;
using opcua::test::Received;
using opcua::test::Reply;
using opcua::test::ScriptedServer;

template <class T>
T run(asio::awaitable<T> task) {
    return asio::co_spawn(state::TaskRuntime::instance().executor(), std::move(task), asio::use_future).get();
}

// The session's requests a hung server answers: until it hangs, the subscription and its item; once hung, nothing
// but (when `slow_delete`) DeleteMonitoredItems, late.
class HangingServer {
public:
    explicit HangingServer(bool slow_delete)
        : server_(runtime_.executor(), [this, slow_delete](const Received& request) -> std::optional<Reply> {
              if (request.is<opcua::CreateSessionRequest>()) session_connection_ = request.connection;
              if (request.connection == hung_connection_) {
                  if (slow_delete && request.is<opcua::DeleteMonitoredItemsRequest>())
                      return opcua::test::answer(opcua::DeleteMonitoredItemsResponse{}, request).after(1200ms);
                  return Reply::silence();
              }
              if (request.is<opcua::CreateSubscriptionRequest>()) {
                  opcua::CreateSubscriptionResponse response;
                  response.subscription_id = 7;
                  response.revised_publishing_interval = 1000;
                  response.revised_lifetime_count = 30;
                  response.revised_max_keep_alive_count = 10;
                  return opcua::test::answer(response, request);
              }
              if (request.is<opcua::CreateMonitoredItemsRequest>()) {
                  opcua::MonitoredItemCreateResult result;
                  result.monitored_item_id = 3;
                  opcua::CreateMonitoredItemsResponse response;
                  response.results.push_back(result);
                  return opcua::test::answer(response, request);
              }
              if (request.is<opcua::PublishRequest>()) return Reply::silence();  // held until there is data
              return std::nullopt;
          }) {}

    std::string url() const { return server_.url(); }
    // From now on the connection of the last session created gets no answer.
    void hang() { hung_connection_ = session_connection_.load(); }

    // The requests of the type that arrived on the hung connection.
    template <class Request>
    std::vector<Received> on_hung_connection() const {
        std::vector<Received> found;
        for (const Received& request : server_.received())
            if (request.connection == hung_connection_ && request.is<Request>()) found.push_back(request);
        return found;
    }

private:
    opcua::test::TestRuntime runtime_;
    std::atomic<int> session_connection_{0};
    std::atomic<int> hung_connection_{-1};
    ScriptedServer server_;
};

TEST(SessionGoodbye, LeavingAHungServerSharesOneShortBudget) {
    struct Case {
        std::string command;
        bool slow_delete;                  // DeleteMonitoredItems answered after 1.2 s of the 2 s budget
        std::size_t delete_subscriptions;  // sent with what is left
    };
    const Case cases[] = {
        {"disconnect", false, 0},
        {"remove_connection", true, 1},
        {"update_connection", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        HangingServer server(c.slow_delete);
        testing::CommandFixture fixture;
        state::ConnectionSettings settings = fixture.state->settings();
        settings.request_timeout_secs = 5;  // the shortest the settings allow
        ASSERT_TRUE(fixture.call("set_connection_settings", {{"settings", state::to_json(settings)}}).ok);
        const Json target{{"name", "Press"},
                          {"url", server.url()},
                          {"endpointUrl", server.url()},
                          {"securityPolicy", "http://opcfoundation.org/UA/SecurityPolicy#None"},
                          {"username", ""},
                          {"password", ""}};
        const testing::Answer connected = fixture.call("connect", target);
        ASSERT_TRUE(connected.ok) << connected.value;
        const std::string id = connected.value["id"];

        // A subscription with one item, as monitoring makes them.
        const std::shared_ptr<opcua::Session> session = session_for_connection(*fixture.state, id);
        const std::uint32_t subscription = run(opcua::create_subscription(
            session, {}, [](const opcua::ReadValueId&, const opcua::DataValue&, const opcua::ItemMemo&) {}));
        opcua::MonitoredItemCreateRequest item;
        item.item_to_monitor.node_id = opcua::NodeId(1, "Counter");
        item.item_to_monitor.attribute_id = static_cast<opcua::UInt32>(opcua::AttributeId::Value);
        const auto created =
            run(opcua::create_monitored_items(session, subscription, opcua::TimestampsToReturn::Both, {item}));
        fixture.state->connections().update_entry(id, [&](state::ConnectionEntry& entry) {
            entry.subscription_id = subscription;
            entry.monitored_items.insert("ns=1;s=Counter", created.at(0).monitored_item_id);
        });

        server.hang();
        Json arguments = target;
        arguments["connId"] = id;
        arguments["securityMode"] = "None";
        const auto started = std::chrono::steady_clock::now();
        const testing::Answer left = fixture.call(c.command, arguments);
        const auto took = std::chrono::steady_clock::now() - started;
        EXPECT_TRUE(left.ok) << left.value;

        // The request time-out would have let each goodbye request wait 5.5 s.
        EXPECT_LT(took, 5s);
        const std::vector<Received> deletes = server.on_hung_connection<opcua::DeleteMonitoredItemsRequest>();
        ASSERT_EQ(deletes.size(), 1u);
        EXPECT_LE(deletes[0].header.timeout_hint, opcua::kGoodbyeBudget.count());
        EXPECT_EQ(server.on_hung_connection<opcua::DeleteSubscriptionsRequest>().size(), c.delete_subscriptions);
        EXPECT_TRUE(qm::testing::eventually(
            [&] { return server.on_hung_connection<opcua::CloseSessionRequest>().size() == 1; }));
        if (c.command == "update_connection") {
            EXPECT_EQ(left.value["status"], "connected");
        }
    }
}

}  // namespace
}  // namespace qm::commands
