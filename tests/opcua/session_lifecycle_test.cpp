// The session's event loop against a scripted server that misbehaves on purpose: retry spacing, a server
// that drops or goes silent mid-session, teardown, and sessions whose loop never runs.

#include "client_test_support.hpp"
#include "scripted_server.hpp"

#include "opcua/discovery.hpp"
#include "opcua/generated/status_codes.hpp"
#include "opcua/services.hpp"
#include "opcua/session.hpp"
#include "opcua/subscription_services.hpp"
#include "opcua/timing.hpp"
#include "state/task_handle.hpp"
#include "support/eventually.hpp"

#include <asio/detached.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <iostream>
#include <thread>

namespace qm::opcua::test {
namespace {

using namespace std::chrono_literals;
using qm::testing::eventually;

struct Opened {
    std::shared_ptr<Session> session;
    state::TaskHandle loop;
};

PreparedSession prepare(TestRuntime& runtime, const ScriptedServer& server, const ClientConfig& config) {
    return runtime.run([&]() -> asio::awaitable<PreparedSession> {
        auto endpoints = co_await get_endpoints(config, server.url());
        co_return co_await prepare_session(config, endpoints.at(0), UserIdentity::anonymous());
    }());
}

Opened open_session(TestRuntime& runtime, const ScriptedServer& server, const ClientConfig& config) {
    PreparedSession prepared = prepare(runtime, server, config);
    state::TaskHandle loop = state::TaskHandle::spawn(runtime.executor(), std::move(prepared.event_loop));
    return {prepared.session, loop};
}

// The result of a coroutine, or nothing when it has not ended within `limit` (a hang, not a slow machine).
template <class T>
std::optional<T> within(TestRuntime& runtime, asio::awaitable<T> task, std::chrono::seconds limit = 10s) {
    auto future = asio::co_spawn(runtime.executor(), std::move(task), asio::use_future);
    if (future.wait_for(limit) != std::future_status::ready) return std::nullopt;
    return future.get();
}
bool within(TestRuntime& runtime, asio::awaitable<void> task, std::chrono::seconds limit = 10s) {
    auto future = asio::co_spawn(runtime.executor(), std::move(task), asio::use_future);
    if (future.wait_for(limit) != std::future_status::ready) return false;
    future.get();
    return true;
}

ClientConfig retrying_config(std::int32_t retries) {
    ClientConfig config = test_client_config();
    config.connect_retries = retries;
    config.retry_wait_first = 100ms;
    config.retry_wait_max = 400ms;
    return config;
}

std::chrono::milliseconds between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from);
}

TEST(SessionLifecycle, RetriesWaitBetweenAttempts) {
    TestRuntime runtime;
    ScriptedServer server(runtime.executor(), [](const Received& request) -> std::optional<Reply> {
        if (request.is<CreateSessionRequest>()) return fault(status::BadTooManySessions, request);
        return std::nullopt;
    });
    auto [session, loop] = open_session(runtime, server, retrying_config(3));
    EXPECT_FALSE(runtime.run(session->wait_connected()));
    EXPECT_EQ(session->state(), SessionState::GaveUp);
    ASSERT_TRUE(session->last_error());
    EXPECT_EQ(session->last_error()->status(), status::BadTooManySessions);
    EXPECT_EQ(server.count<CreateSessionRequest>(), 4);

    // The session's four attempts follow the two discovery connections, each after its wait (100, 200, 400 ms).
    const auto times = server.connection_times();
    ASSERT_EQ(times.size(), 6u);
    EXPECT_GE(between(times[2], times[3]), 100ms);
    EXPECT_GE(between(times[3], times[4]), 200ms);
    EXPECT_GE(between(times[4], times[5]), 400ms);
}

TEST(SessionLifecycle, ServerThatDropsGivesUpOnlyAfterTheRetries) {
    TestRuntime runtime;
    ScriptedServer server(runtime.executor());
    auto [session, loop] = open_session(runtime, server, retrying_config(2));
    ASSERT_TRUE(runtime.run(session->wait_connected()));
    const int connected = server.connections();

    server.set_refusing(true);
    const auto dropped = Clock::now();
    server.drop_connections();
    ASSERT_TRUE(eventually([&] { return session->state() == SessionState::GaveUp; }));
    EXPECT_GE(between(dropped, Clock::now()), 300ms);  // the waits of 100 and 200 ms
    EXPECT_EQ(server.connections(), connected + 3);    // one attempt and two retries
    EXPECT_TRUE(eventually([&] { return loop.is_finished(); }));
}

TEST(SessionLifecycle, ServerThatComesBackGetsTheSessionReactivated) {
    TestRuntime runtime;
    ScriptedServer server(runtime.executor());
    auto [session, loop] = open_session(runtime, server, retrying_config(10));
    ASSERT_TRUE(runtime.run(session->wait_connected()));

    const int connected = server.connections();
    server.set_refusing(true);
    server.drop_connections();
    ASSERT_TRUE(eventually([&] { return server.connections() >= connected + 2; }));  // refused twice
    server.set_refusing(false);
    ASSERT_TRUE(eventually([&] { return session->state() == SessionState::Connected; }));

    // The session lives on: the new channel activated it again instead of creating another.
    EXPECT_EQ(server.count<CreateSessionRequest>(), 1);
    EXPECT_EQ(server.count<ActivateSessionRequest>(), 2);
    EXPECT_EQ(runtime.run(read(*session, current_time_request())).results.size(), 1u);
    runtime.run(session->disconnect());
}

TEST(SessionLifecycle, SessionGoneOnTheServerIsCreatedAgainOnANewChannel) {
    TestRuntime runtime;
    std::atomic<bool> forget_sessions{true};
    ScriptedServer server(runtime.executor(), [&](const Received& request) -> std::optional<Reply> {
        if (request.is<ReadRequest>() && forget_sessions.exchange(false))
            return fault(status::BadSessionIdInvalid, request);
        return std::nullopt;
    });
    ClientConfig config = test_client_config();
    config.session_timeout_ms = 1500;  // keep-alive every 500 ms
    auto [session, loop] = open_session(runtime, server, config);
    ASSERT_TRUE(runtime.run(session->wait_connected()));
    // The session's first channel, as the server numbered it: by now the first keep-alive may already have found
    // the session gone and opened the next one.
    const std::vector<Received> received = server.received();
    const auto first_create = std::find_if(received.begin(), received.end(),
                                           [](const Received& r) { return r.is<CreateSessionRequest>(); });
    ASSERT_NE(first_create, received.end());
    const int first_channel = first_create->connection;

    ASSERT_TRUE(eventually([&] { return server.count<CreateSessionRequest>() == 2; }));
    ASSERT_TRUE(eventually([&] { return session->state() == SessionState::Connected; }));
    EXPECT_EQ(server.connections(), first_channel + 1);
    // The old channel's close must not tear down the new one: keep-alive goes on without another connection.
    const int reads = server.count<ReadRequest>();
    ASSERT_TRUE(eventually([&] { return server.count<ReadRequest>() >= reads + 2; }));
    EXPECT_EQ(server.connections(), first_channel + 1);
    EXPECT_EQ(session->state(), SessionState::Connected);
    runtime.run(session->disconnect());
}

TEST(SessionLifecycle, DisconnectClosesOnceAndWaitsForTheLoop) {
    TestRuntime runtime;
    ScriptedServer server(runtime.executor());
    auto [session, loop] = open_session(runtime, server, test_client_config());
    ASSERT_TRUE(runtime.run(session->wait_connected()));
    runtime.run(session->disconnect());
    EXPECT_EQ(session->state(), SessionState::Closed);
    EXPECT_EQ(server.count<CloseSessionRequest>(), 1);
    const int session_channel = server.connections();
    int channel_closes = 0;
    for (const Received& r : server.received())
        channel_closes += r.connection == session_channel && r.is<CloseSecureChannelRequest>();
    EXPECT_EQ(channel_closes, 1);
    EXPECT_TRUE(eventually([&] { return loop.is_finished(); }));
    runtime.run(session->disconnect());  // a second disconnect is harmless
    EXPECT_EQ(server.count<CloseSessionRequest>(), 1);
}

TEST(SessionLifecycle, DisconnectFromASilentServerIsBoundedAndStillClosesTheSession) {
    // The whole budget, and none left (the caller's own goodbye requests used it up).
    for (const bool time_left : {true, false}) {
        SCOPED_TRACE(time_left ? "with the budget" : "without time left");
        TestRuntime runtime;
        ScriptedServer server(runtime.executor(), [](const Received& request) -> std::optional<Reply> {
            if (request.is<CloseSessionRequest>() || request.type == MessageType::Close) return Reply::silence();
            return std::nullopt;
        });
        ClientConfig config = test_client_config();
        config.request_timeout = 30s;
        auto [session, loop] = open_session(runtime, server, config);
        ASSERT_TRUE(runtime.run(session->wait_connected()));
        const auto started = Clock::now();
        ASSERT_TRUE(within(runtime, time_left ? session->disconnect() : session->disconnect(started)));
        // CloseSession and CloseSecureChannel share the short goodbye budget, not the request time-out; once
        // CloseSession went unanswered the connection is dropped without waiting any longer.
        EXPECT_LT(between(started, Clock::now()), 3s);
        EXPECT_EQ(session->state(), SessionState::Closed);
        // Without time left CloseSession still goes out, unawaited, so the server need not keep the session until
        // it expires.
        EXPECT_TRUE(eventually([&] { return server.count<CloseSessionRequest>() == 1; }));
    }
}

TEST(SessionLifecycle, KeepAliveNoticesASilentServerBeforeTheSessionExpires) {
    TestRuntime runtime;
    std::atomic<int> silent_connection{0};
    ScriptedServer server(runtime.executor(), [&](const Received& request) -> std::optional<Reply> {
        if (request.is<ReadRequest>() && request.connection == silent_connection) return Reply::silence();
        return std::nullopt;
    });
    ClientConfig config = test_client_config();
    config.request_timeout = 30s;
    config.session_timeout_ms = 3000;  // keep-alive every second, each read allowed a second
    config.connect_retries = 3;
    auto [session, loop] = open_session(runtime, server, config);
    ASSERT_TRUE(runtime.run(session->wait_connected()));
    const int connected = server.connections();

    silent_connection = connected;
    const auto silenced = Clock::now();
    ASSERT_TRUE(eventually([&] { return server.connections() > connected; }));
    // Noticed within about two keep-alive intervals (the read below gets one interval), not after the 30 s
    // request time-out.
    EXPECT_LT(between(silenced, Clock::now()), 8s);
    std::optional<Received> keep_alive;
    for (const Received& r : server.received()) {
        if (r.is<ReadRequest>()) keep_alive = r;
    }
    ASSERT_TRUE(keep_alive);
    EXPECT_EQ(keep_alive->header.timeout_hint, 1000u);
    ASSERT_TRUE(eventually([&] { return session->state() == SessionState::Connected; }));
    runtime.run(session->disconnect());
}

// How a Read on the session failed; nothing when it was answered. The error is copied on the runtime's thread,
// so that no exception object is shared with the test's thread.
asio::awaitable<std::optional<OpcUaError>> read_failure(std::shared_ptr<Session> session,
                                                         ReadRequest request = current_time_request()) {
    try {
        co_await read(*session, std::move(request));
    } catch (const OpcUaError& error) {
        co_return error;
    }
    co_return std::nullopt;
}

// A scripted server that answers nothing on the connection numbered `hung_connection` (none until it is set), and the
// settings of a session on it.
struct HungServer {
    TestRuntime runtime;
    std::atomic<int> hung_connection{0};
    ScriptedServer server{runtime.executor(), [this](const Received& request) -> std::optional<Reply> {
                              if (request.connection == hung_connection) return Reply::silence();
                              return std::nullopt;
                          }};
    ClientConfig config = [] {
        ClientConfig config = test_client_config();
        config.request_timeout = 5s;        // the shortest the connection settings allow
        config.session_timeout_ms = 60000;  // a keep-alive read at a third of it would come only every 20 s
        config.connect_retries = 3;
        return config;
    }();
};

TEST(SessionLifecycle, HungServerIsNoticedOnceTheCallWaitingOnItHasTimedOut) {
    HungServer peer;
    auto& [runtime, hung_connection, server, config] = peer;
    auto [session, loop] = open_session(runtime, server, config);
    ASSERT_TRUE(runtime.run(session->wait_connected()));
    const int connected = server.connections();

    hung_connection = connected;  // the connection stays open, nothing on it is answered
    const auto hung = Clock::now();
    auto in_flight = asio::co_spawn(runtime.executor(), read_failure(session), asio::use_future);
    // The next keep-alive read (at most 5 s away) goes unanswered for 3.3 s, but the read is not failed for it: it
    // fails at its own time-out (5.5 s), and the session gives the channel up once nothing waits on it.
    ASSERT_EQ(in_flight.wait_for(15s), std::future_status::ready);
    const auto read_failed = Clock::now();
    const std::optional<OpcUaError> failure = in_flight.get();
    ASSERT_TRUE(failure) << "the read was answered";
    EXPECT_EQ(failure->status(), status::BadTimeout);
    EXPECT_EQ(failure->description(), "Message timed out");
    ASSERT_TRUE(eventually([&] { return server.connections() > connected; }));
    std::cout << "hung server: the read failed after " << between(hung, read_failed).count()
              << " ms, a new connection after " << between(hung, Clock::now()).count() << " ms\n";
    ASSERT_TRUE(eventually([&] { return session->state() == SessionState::Connected; }));
    runtime.run(session->disconnect());
}

// A hung server under a stream of calls, each overlapping the next: a call every 0.5 s, each waiting for its own
// time-out of 5.5 s. The verdict on the first keep-alive read that goes unanswered waits only for the calls that
// were waiting when its answer was due, so the channel is given up no later than that read's wait plus one call's,
// however many calls are sent meanwhile.
TEST(SessionLifecycle, HungServerUnderAStreamOfCallsIsGivenUpWithinTheKeepAliveAndOneCallTimeOut) {
    HungServer peer;
    auto& [runtime, hung_connection, server, config] = peer;
    auto [session, loop] = open_session(runtime, server, config);
    ASSERT_TRUE(runtime.run(session->wait_connected()));
    const int connected = server.connections();

    // The stream's reads ask for ns=1;s=Stream, so that they are told apart from the keep-alive reads.
    ReadRequest stream_read;
    stream_read.nodes_to_read = std::vector<ReadValueId>{
        ReadValueId{NodeId(1, "Stream"), static_cast<UInt32>(AttributeId::Value), {}, {}}};
    std::atomic<bool> stop_streaming{false};
    std::atomic<int> reads_left{0};
    const auto stream = [&]() -> asio::awaitable<void> {
        const auto executor = co_await asio::this_coro::executor;
        asio::steady_timer timer(executor);
        while (!stop_streaming) {
            ++reads_left;
            asio::co_spawn(
                executor,
                [&]() -> asio::awaitable<void> {
                    co_await read_failure(session, stream_read);
                    --reads_left;
                },
                asio::detached);
            timer.expires_after(500ms);
            co_await timer.async_wait(asio::use_awaitable);
        }
    };

    hung_connection = connected;  // the connection stays open, nothing on it is answered
    const auto hung = Clock::now();
    auto streaming = asio::co_spawn(runtime.executor(), stream(), asio::use_future);
    const bool given_up = eventually([&] { return server.connections() > connected; }, 30s);
    stop_streaming = true;
    ASSERT_EQ(streaming.wait_for(5s), std::future_status::ready);
    ASSERT_TRUE(eventually([&] { return reads_left == 0; }));
    ASSERT_TRUE(given_up) << "the session never gave the hung server up";

    std::optional<Clock::time_point> keep_alive_sent;
    int stream_reads = 0;
    for (const Received& r : server.received()) {
        if (r.connection != connected || !r.is<ReadRequest>()) continue;
        if (r.decoded<ReadRequest>().nodes_to_read.at(0).node_id == NodeId(1, "Stream")) {
            ++stream_reads;
        } else if (!keep_alive_sent && r.at >= hung) {
            keep_alive_sent = r.at;
        }
    }
    ASSERT_TRUE(keep_alive_sent) << "no keep-alive read was sent to the hung server";
    const auto new_connection = server.connection_times().at(static_cast<std::size_t>(connected));
    const KeepAliveTiming timing =
        keep_alive_timing(session->revised_session_timeout_ms(), config.session_timeout_ms,
                          config.keep_alive_fraction, config.request_timeout);
    const auto keep_alive_wait = response_wait(timing.read_timeout);
    const auto call_wait = response_wait(config.request_timeout);
    std::cout << "hung server under a call every 0.5 s: the first keep-alive read went out "
              << between(hung, *keep_alive_sent).count() << " ms after the server stopped, the channel was given up "
              << between(*keep_alive_sent, new_connection).count() << " ms after it (its wait "
              << keep_alive_wait.count() << " ms + a call's " << call_wait.count() << " ms), after " << stream_reads
              << " calls to the hung server\n";
    // A second of slack for the reconnect's own connect.
    EXPECT_LE(between(*keep_alive_sent, new_connection), keep_alive_wait + call_wait + 1s);
    ASSERT_TRUE(eventually([&] { return session->state() == SessionState::Connected; }));
    runtime.run(session->disconnect());
}

// A read of ns=1;s=Slow, which the slow server below takes 10 s for.
ReadRequest slow_node_request() {
    ReadRequest request;
    request.nodes_to_read =
        std::vector<ReadValueId>{ReadValueId{NodeId(1, "Slow"), static_cast<UInt32>(AttributeId::Value), {}, {}}};
    return request;
}

TEST(SessionLifecycle, SlowServerWorkingOnOneRequestAtATimeAnswersEveryCallWithinItsOwnTimeOut) {
    for (const bool subscribed : {false, true}) {
        SCOPED_TRACE(subscribed ? "with a subscription" : "without subscriptions");
        TestRuntime runtime;
        ScriptedServer server(runtime.executor(), [&](const Received& request) -> std::optional<Reply> {
            if (request.is<ReadRequest>() &&
                request.decoded<ReadRequest>().nodes_to_read.at(0).node_id == NodeId(1, "Slow"))
                return server.standard_reply(request).after_holding_the_connection(10s);
            if (request.is<CreateSubscriptionRequest>()) {
                CreateSubscriptionResponse response;
                response.subscription_id = 7;
                response.revised_publishing_interval = 100;
                response.revised_lifetime_count = 30;
                response.revised_max_keep_alive_count = 5;  // a Publish answer due every 500 ms
                return answer(response, request);
            }
            if (request.is<PublishRequest>()) {
                PublishResponse keep_alive;
                keep_alive.subscription_id = 7;
                keep_alive.notification_message.sequence_number = 1;
                keep_alive.notification_message.publish_time = DateTime::now();
                return answer(keep_alive, request).after(500ms);
            }
            return std::nullopt;
        });
        ClientConfig config = test_client_config();
        config.request_timeout = 30s;  // a keep-alive every 5 s, each read allowed 3.3 s
        auto [session, loop] = open_session(runtime, server, config);
        ASSERT_TRUE(runtime.run(session->wait_connected()));
        if (subscribed) {
            runtime.run(create_subscription(session, SubscriptionParameters{},
                                            [](const ReadValueId&, const DataValue&, const ItemMemo&) {}));
        }
        const int connected = server.connections();

        // The keep-alive read (and the Publish requests) queue behind the slow read and the call sent after it.
        const auto timed_read = [&](ReadRequest request) {
            return asio::co_spawn(
                runtime.executor(),
                [](std::shared_ptr<Session> session, ReadRequest request) -> asio::awaitable<Clock::duration> {
                    const auto sent = Clock::now();
                    co_await read(*session, std::move(request));
                    co_return Clock::now() - sent;
                }(session, std::move(request)),
                asio::use_future);
        };
        auto slow = timed_read(slow_node_request());
        std::this_thread::sleep_for(500ms);
        auto second = timed_read(current_time_request());
        ASSERT_EQ(slow.wait_for(30s), std::future_status::ready);
        ASSERT_EQ(second.wait_for(5s), std::future_status::ready);
        const auto slow_took = std::chrono::duration_cast<std::chrono::milliseconds>(slow.get());
        const auto second_took = std::chrono::duration_cast<std::chrono::milliseconds>(second.get());
        std::cout << (subscribed ? "with a subscription" : "without subscriptions") << ": the slow read took "
                  << slow_took.count() << " ms, the call sent 0.5 s later " << second_took.count() << " ms\n";
        // Slow, not silent: the channel and the session stay.
        EXPECT_EQ(server.connections(), connected);
        EXPECT_EQ(session->state(), SessionState::Connected);
        EXPECT_EQ(runtime.run(read(*session, current_time_request())).results.size(), 1u);
        runtime.run(session->disconnect());
    }
}

TEST(SessionLifecycle, UnansweredPublishRequestsCountAsALostChannel) {
    TestRuntime runtime;
    std::atomic<int> silent_connection{0};
    ScriptedServer server(runtime.executor(), [&](const Received& request) -> std::optional<Reply> {
        if (request.is<CreateSubscriptionRequest>()) {
            CreateSubscriptionResponse response;
            response.subscription_id = 7;
            response.revised_publishing_interval = 100;
            response.revised_lifetime_count = 30;
            response.revised_max_keep_alive_count = 5;  // a keep-alive due every 500 ms
            return answer(response, request);
        }
        if (request.is<PublishRequest>()) {
            if (request.connection == silent_connection) return Reply::silence();
            PublishResponse keep_alive;
            keep_alive.subscription_id = 7;
            keep_alive.notification_message.sequence_number = 1;
            keep_alive.notification_message.publish_time = DateTime::now();
            return answer(keep_alive, request).after(500ms);
        }
        return std::nullopt;  // keep-alive reads are answered throughout
    });
    ClientConfig config = test_client_config();
    config.connect_retries = 3;
    auto [session, loop] = open_session(runtime, server, config);
    ASSERT_TRUE(runtime.run(session->wait_connected()));
    const int first = server.connections();

    silent_connection = first;
    // The wait for a Publish answer begins with the first Publish, which goes out only once the subscription is
    // made, so no sooner than this.
    const auto silenced = Clock::now();
    runtime.run(create_subscription(session, SubscriptionParameters{},
                                    [](const ReadValueId&, const DataValue&, const ItemMemo&) {}));
    // No answer within the keep-alive period and its margin (0.5 + 2 s): the session is activated again on a
    // new channel, where its Publish requests are answered.
    ASSERT_TRUE(eventually([&] { return server.connections() > first; }));
    EXPECT_GE(between(silenced, Clock::now()), publish_answer_wait(500) - 500ms);
    ASSERT_TRUE(eventually([&] { return session->state() == SessionState::Connected; }));
    EXPECT_EQ(server.count<CreateSessionRequest>(), 1);

    // Answered keep-alives keep the new channel for longer than that wait.
    std::this_thread::sleep_for(publish_answer_wait(500) + 1s);
    EXPECT_EQ(server.connections(), first + 1);
    EXPECT_EQ(session->state(), SessionState::Connected);
    runtime.run(session->disconnect());
}

TEST(SessionLifecycle, SessionWhoseLoopNeverRuns) {
    TestRuntime runtime;
    ScriptedServer server(runtime.executor());
    const ClientConfig config = test_client_config();

    // Released before its loop starts: the loop, started later, ends at once without connecting.
    {
        PreparedSession prepared = prepare(runtime, server, config);
        const int connections = server.connections();
        prepared.session.reset();
        const state::TaskHandle loop = state::TaskHandle::spawn(runtime.executor(), std::move(prepared.event_loop));
        EXPECT_TRUE(eventually([&] { return loop.is_finished(); }));
        EXPECT_EQ(server.connections(), connections);
    }
    // Its loop dropped without ever running: waiting for the session ends.
    {
        PreparedSession prepared = prepare(runtime, server, config);
        { auto dropped = std::move(prepared.event_loop); }
        EXPECT_EQ(within(runtime, prepared.session->wait_connected()), std::optional<bool>(false));
        EXPECT_EQ(prepared.session->state(), SessionState::Closed);
    }
    // Disconnected before its loop starts: the disconnect returns, and the loop, started later, does nothing.
    {
        PreparedSession prepared = prepare(runtime, server, config);
        const int connections = server.connections();
        EXPECT_TRUE(within(runtime, prepared.session->disconnect()));
        const state::TaskHandle loop = state::TaskHandle::spawn(runtime.executor(), std::move(prepared.event_loop));
        EXPECT_TRUE(eventually([&] { return loop.is_finished(); }));
        EXPECT_EQ(server.connections(), connections);
        EXPECT_EQ(prepared.session->state(), SessionState::Closed);
    }
}

TEST(SessionLifecycle, AbortWhileConnectingEndsTheLoop) {
    TestRuntime runtime;
    ScriptedServer server(runtime.executor(), [](const Received& request) -> std::optional<Reply> {
        if (request.is<CreateSessionRequest>()) return Reply::silence();
        return std::nullopt;
    });
    ClientConfig config = test_client_config();
    config.request_timeout = 30s;
    auto [session, loop] = open_session(runtime, server, config);
    ASSERT_TRUE(eventually([&] { return server.count<CreateSessionRequest>() == 1; }));
    loop.abort();
    EXPECT_TRUE(eventually([&] { return loop.is_finished(); }, 5s));
    EXPECT_EQ(within(runtime, session->wait_connected()), std::optional<bool>(false));
}

}  // namespace
}  // namespace qm::opcua::test
