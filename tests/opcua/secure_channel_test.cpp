// The secure channel's time-outs and checks against a scripted server: per-call time-outs with their
// margin, the connect time-out over the whole connect, the name look-up that an abort or a time-out ends
// at once, the lower bound of token renewal, and when a late background answer may end the connection.

#include "client_test_support.hpp"
#include "scripted_server.hpp"

#include "opcua/generated/status_codes.hpp"
#include "opcua/secure_channel.hpp"
#include "opcua/url.hpp"
#include "state/task_handle.hpp"
#include "support/eventually.hpp"

#include <asio/post.hpp>
#include <asio/strand.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>

namespace qm::opcua::test {
namespace {

using namespace std::chrono_literals;
using qm::testing::eventually;

std::shared_ptr<SecureChannel> open_channel(TestRuntime& runtime, const std::string& url, const ClientConfig& config) {
    return runtime.run(
        SecureChannel::open(runtime.executor(), parse_opc_tcp_url(url), SecureChannel::Options::from(config)));
}

// The same on a strand of the test's: tasks the test spawns there start in the order spawned and run, one at a
// time, in turn with the channel's own work.
std::shared_ptr<SecureChannel> open_channel(TestRuntime& runtime, asio::strand<asio::any_io_executor> strand,
                                            const std::string& url, const ClientConfig& config) {
    return runtime.run(SecureChannel::open(strand, parse_opc_tcp_url(url), SecureChannel::Options::from(config)));
}

GetEndpointsRequest get_endpoints_request(const std::string& url) {
    GetEndpointsRequest request;
    request.endpoint_url = url;
    return request;
}

std::string error_text(const std::function<void()>& action) {
    try {
        action();
    } catch (const OpcUaError& error) {
        return error.what();
    }
    return "no error";
}

// A resolver that blocks until the test releases it, like a system resolver waiting for an unreachable
// name server.
struct BlockedResolver {
    std::shared_ptr<std::promise<void>> release = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = release->get_future().share();
    std::shared_ptr<std::atomic<bool>> entered = std::make_shared<std::atomic<bool>>(false);

    HostResolver resolver() const {
        return [released = released, entered = entered](const std::string&) {
            *entered = true;
            released.wait();
            return std::vector<asio::ip::address>{asio::ip::make_address("127.0.0.1")};
        };
    }
    ~BlockedResolver() { release->set_value(); }
};

TEST(SecureChannelTimeouts, PerCallTimeoutIsTheHintAndTheClientWaitsAMarginLonger) {
    TestRuntime runtime;
    // The request for "too late" is answered only once the test has seen the client give up.
    const auto too_late = std::make_shared<ReplyGate>();
    ScriptedServer server(runtime.executor(), [&](const Received& request) -> std::optional<Reply> {
        if (!request.is<GetEndpointsRequest>()) return std::nullopt;
        if (request.decoded<GetEndpointsRequest>().endpoint_url == "too late")
            return server.standard_reply(request).held_by(too_late);
        return std::nullopt;
    });
    ClientConfig config = test_client_config();
    config.request_timeout = 30s;
    const auto channel = open_channel(runtime, server.url(), config);
    // A 2 s time-out is the hint the server gets, and the client waits a margin longer (2.2 s): an answer after
    // the hint still counts while it waits. Its wait begins after `sent` and a timer never ends early, so it
    // gives up no sooner than 2.2 s after `sent`, however slow the machine. An answer after that is dropped.
    const auto sent = Clock::now();
    EXPECT_EQ(error_text([&] {
                  runtime.run(channel->call(get_endpoints_request("too late"), CallOptions{2s, {}}));
              }),
              "BadTimeout: Message timed out");
    EXPECT_GE(Clock::now() - sent, 2200ms);
    EXPECT_EQ(server.received().back().header.timeout_hint, 2000u);
    too_late->open();
    // A separate hint, and the request time-out when none is given.
    runtime.run(channel->call(get_endpoints_request(""), CallOptions{1s, 0ms}));
    EXPECT_EQ(server.received().back().header.timeout_hint, 0u);
    runtime.run(channel->call(get_endpoints_request("")));
    EXPECT_EQ(server.received().back().header.timeout_hint, 30000u);
    runtime.run(channel->close());
}

TEST(SecureChannelTimeouts, RawCallGivesTheReplyHeaderOfAFault) {
    TestRuntime runtime;
    ScriptedServer server(runtime.executor(), [](const Received& request) -> std::optional<Reply> {
        if (request.is<GetEndpointsRequest>()) return fault(status::BadTooManyOperations, request);
        return std::nullopt;
    });
    const auto channel = open_channel(runtime, server.url(), test_client_config());
    const auto reply = runtime.run(channel->call_raw(get_endpoints_request(server.url())));
    EXPECT_TRUE(std::holds_alternative<ServiceFault>(reply));
    EXPECT_EQ(reply_header<GetEndpointsResponse>(reply).service_result, status::BadTooManyOperations);
    EXPECT_EQ(reply_header<GetEndpointsResponse>(reply).request_handle, server.received().back().header.request_handle);
    EXPECT_EQ(error_text([&] { runtime.run(channel->call(get_endpoints_request(server.url()))); }),
              "BadTooManyOperations: Request returned ServiceFault");
    runtime.run(channel->close());
}

TEST(SecureChannelTimeouts, FirstOpenSecureChannelIsBoundedByTheConnectTimeout) {
    TestRuntime runtime;
    ScriptedServer server(runtime.executor(), [](const Received& request) -> std::optional<Reply> {
        if (request.is<OpenSecureChannelRequest>()) return Reply::silence();
        return std::nullopt;
    });
    ClientConfig config = test_client_config();
    config.connect_attempt_timeout = 300ms;
    config.request_timeout = 30s;
    const auto started = Clock::now();
    EXPECT_EQ(error_text([&] { open_channel(runtime, server.url(), config); }), "BadTimeout: Message timed out");
    EXPECT_LT(Clock::now() - started, 5s);
    const auto open = server.received().at(0);
    EXPECT_TRUE(open.is<OpenSecureChannelRequest>());
    EXPECT_LE(open.header.timeout_hint, 300u);
}

TEST(SecureChannelTimeouts, NameLookUpEndsAtTheConnectTimeoutOrAnAbort) {
    TestRuntime runtime;
    BlockedResolver blocked;
    ClientConfig config = test_client_config();
    config.host_resolver = blocked.resolver();
    config.connect_attempt_timeout = 200ms;
    EXPECT_EQ(error_text([&] { open_channel(runtime, "opc.tcp://plant-server.example:4840", config); }),
              "BadCommunicationError: Could not connect to host plant-server.example:4840, timed out after 200 ms");
    EXPECT_TRUE(*blocked.entered);

    // An abort ends a connect that waits for the look-up at once, not when the look-up returns.
    BlockedResolver second;
    config.host_resolver = second.resolver();
    config.connect_attempt_timeout = 60s;
    const state::TaskHandle task = state::TaskHandle::spawn(runtime.executor(), [&]() -> asio::awaitable<void> {
        co_await SecureChannel::open(runtime.executor(), parse_opc_tcp_url("opc.tcp://plant-server.example:4840"),
                                     SecureChannel::Options::from(config));
    });
    ASSERT_TRUE(eventually([&] { return second.entered->load(); }));
    task.abort();
    EXPECT_TRUE(eventually([&] { return task.is_finished(); }, 5s));
}

TEST(SecureChannelTimeouts, NamesResolveThroughTheResolver) {
    TestRuntime runtime;
    ScriptedServer server(runtime.executor());
    const std::string port = server.url().substr(server.url().rfind(':') + 1);
    // The system's resolver, for a name that needs no name server.
    auto channel = open_channel(runtime, "opc.tcp://localhost:" + port, test_client_config());
    runtime.run(channel->close());
    // A name that resolves to nothing.
    ClientConfig config = test_client_config();
    config.host_resolver = [](const std::string&) { return std::vector<asio::ip::address>{}; };
    EXPECT_EQ(error_text([&] { open_channel(runtime, "opc.tcp://no-such-host.invalid:4840", config); }),
              "BadTcpEndpointUrlInvalid: Invalid address no-such-host.invalid:4840, does not resolve to any socket");
}

TEST(SecureChannelTimeouts, TokenRenewalHasALowerBound) {
    TestRuntime runtime;
    ScriptedServer server(runtime.executor(), [&](const Received& request) -> std::optional<Reply> {
        if (!request.is<OpenSecureChannelRequest>()) return std::nullopt;
        OpenSecureChannelResponse response;
        response.security_token.channel_id = 1;
        response.security_token.token_id = static_cast<UInt32>(server.count<OpenSecureChannelRequest>());
        response.security_token.revised_lifetime = 1;  // a server granting a one-millisecond token
        return answer(response, request, MessageType::Open);
    });
    const auto channel = open_channel(runtime, server.url(), test_client_config());
    // At most one renewal every 500 ms, not a renewal loop as fast as the server answers. The wait for the next
    // renewal begins only once the previous answer came, so each request arrives 500 ms or more after the one
    // before, however late any thread runs.
    ASSERT_TRUE(eventually([&] { return server.count<OpenSecureChannelRequest>() >= 3; }));
    std::vector<Clock::time_point> arrivals;
    for (const Received& r : server.received()) {
        if (r.is<OpenSecureChannelRequest>()) arrivals.push_back(r.at);
    }
    for (std::size_t i = 1; i < arrivals.size(); ++i) EXPECT_GE(arrivals[i] - arrivals[i - 1], 500ms) << i;
    // The third request follows the first renewal's answer.
    EXPECT_GE(channel->renewals(), 1u);
    runtime.run(channel->close());
}

// How a GetEndpoints call on the channel, made from a task of `executor`, ended: "answered" or the error's text.
std::future<std::string> call_outcome(asio::any_io_executor executor, std::shared_ptr<SecureChannel> channel,
                                      std::string url, CallOptions options) {
    return asio::co_spawn(
        executor,
        [](std::shared_ptr<SecureChannel> channel, std::string url, CallOptions options) -> asio::awaitable<std::string> {
            try {
                co_await channel->call(get_endpoints_request(url), options);
                co_return "answered";
            } catch (const OpcUaError& error) {
                co_return error.what();
            }
        }(std::move(channel), std::move(url), options),
        asio::use_future);
}

// Runs `spawn` as one task of `strand` and waits for it. The tasks it spawns on that strand start in the order
// spawned and each runs up to its first wait before anything else the strand has to do (a time-out that ran out,
// an answer that came), however long the test's own thread is held up meanwhile.
void spawn_in_one_strand_task(asio::strand<asio::any_io_executor> strand, const std::function<void()>& spawn) {
    std::promise<void> spawned;
    asio::post(strand, [&] {
        spawn();
        spawned.set_value();
    });
    spawned.get_future().get();
}

TEST(SecureChannelSilence, LateBackgroundAnswerEndsTheConnectionOnlyOnceNoCallWaitsAndNothingCame) {
    struct Case {
        const char* name;
        const char* call;  // the caller's request waiting meanwhile ("" for none), its URL tells the server
        std::chrono::milliseconds timeout;  // of that call
        bool dropped;                       // what drop_if_silent gives
        const char* outcome;  // of that call
    };
    const Case cases[] = {
        {"no call waits", "", 0ms, true, ""},
        {"a call is answered late", "late", 2s, false, "answered"},
        {"a call goes unanswered", "unanswered", 400ms, true, "BadTimeout: Message timed out"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestRuntime runtime;
        ScriptedServer server(runtime.executor(), [&](const Received& request) -> std::optional<Reply> {
            if (!request.is<GetEndpointsRequest>()) return std::nullopt;
            const std::string url = request.decoded<GetEndpointsRequest>().endpoint_url.value_or("");
            if (url == "late") return server.standard_reply(request).after(600ms);
            return Reply::silence();  // the background request, and the call left unanswered
        });
        // The channel runs on a strand of the test's, so that the verdict begins while the call waits, before its
        // answer can come or its time-out can run out.
        const auto strand = asio::make_strand(runtime.executor());
        const auto channel = open_channel(runtime, strand, server.url(), test_client_config());
        std::future<std::string> background;
        std::optional<std::future<std::string>> call;
        std::future<bool> verdict;
        spawn_in_one_strand_task(strand, [&] {
            // A keep-alive-like request that stays unanswered; it never holds the connection open.
            background = call_outcome(strand, channel, "background", CallOptions{30s, {}, true});
            if (*c.call) call = call_outcome(strand, channel, c.call, CallOptions{c.timeout, {}});
            verdict = asio::co_spawn(strand, channel->drop_if_silent(OpcUaError(status::BadConnectionClosed, "silent")),
                                     asio::use_future);
        });
        const int sent = *c.call ? 2 : 1;
        ASSERT_TRUE(eventually([&] { return server.count<GetEndpointsRequest>() == sent; }));

        const bool dropped = verdict.get();
        EXPECT_EQ(dropped, c.dropped);
        EXPECT_EQ(channel->is_open(), !c.dropped);
        if (call) {
            // Ended by its answer or its own time-out before the verdict, never by the verdict.
            ASSERT_EQ(call->wait_for(0s), std::future_status::ready);
            EXPECT_EQ(call->get(), c.outcome);
        }
        if (c.dropped) {
            ASSERT_EQ(background.wait_for(5s), std::future_status::ready);
            EXPECT_EQ(background.get(), "BadConnectionClosed: silent");
        } else {
            channel->abort();
        }
    }
}

// Under a stream of calls to a hung server one call is always waiting: the verdict waits only for those already
// waiting when it began, and a call sent later fails with the connection.
TEST(SecureChannelSilence, ACallSentAfterTheVerdictBeganNeitherPutsItOffNorKeepsTheConnection) {
    TestRuntime runtime;
    ScriptedServer server(runtime.executor(), [](const Received& request) -> std::optional<Reply> {
        if (request.is<GetEndpointsRequest>()) return Reply::silence();
        return std::nullopt;
    });
    // The channel runs on a strand of the test's, so that the earlier call is still waiting when the verdict begins
    // and the later call is sent only once it has begun, however slow the machine.
    const auto strand = asio::make_strand(runtime.executor());
    const auto channel = open_channel(runtime, strand, server.url(), test_client_config());
    std::future<std::string> background, earlier, later;
    std::future<bool> verdict;
    spawn_in_one_strand_task(strand, [&] {
        background = call_outcome(strand, channel, "background", CallOptions{30s, {}, true});
        earlier = call_outcome(strand, channel, "earlier", CallOptions{400ms, {}});
        verdict = asio::co_spawn(strand, channel->drop_if_silent(OpcUaError(status::BadConnectionClosed, "silent")),
                                 asio::use_future);
        later = call_outcome(strand, channel, "later", CallOptions{20s, {}});
    });
    ASSERT_TRUE(eventually([&] { return server.count<GetEndpointsRequest>() == 3; }));

    // Given at the earlier call's time-out, not the later one's.
    ASSERT_EQ(verdict.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(verdict.get());
    EXPECT_EQ(earlier.get(), "BadTimeout: Message timed out");
    ASSERT_EQ(later.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(later.get(), "BadConnectionClosed: silent");
    EXPECT_EQ(background.get(), "BadConnectionClosed: silent");
}

}  // namespace
}  // namespace qm::opcua::test
