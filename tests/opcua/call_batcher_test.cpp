// Read and Browse calls made together on one session, against a scripted server: they go out as few requests
// under the server's operation limits, every caller gets its own results with their own statuses, a request refused
// as a whole is sent again split until each caller gets what its call alone gets, a request that fails for the
// session or the time fails each of its callers with the text a single call gets, and a caller that is cancelled
// leaves alone. The session's operation limits are read once, whoever asks first and however many ask at once, and
// again after a Read of them failed.

#include "client_test_support.hpp"
#include "scripted_server.hpp"

#include "opcua/browse_continuation.hpp"
#include "opcua/discovery.hpp"
#include "opcua/generated/node_ids.hpp"
#include "opcua/generated/status_codes.hpp"
#include "opcua/status_code.hpp"
#include "opcua/subscription_services.hpp"
#include "state/task_handle.hpp"

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/use_future.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <iostream>
#include <future>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace qm::opcua {
// "read/browse/monitored items" in failure messages.
void PrintTo(const OperationLimits& limits, std::ostream* out) {
    *out << limits.max_nodes_per_read << "/" << limits.max_nodes_per_browse << "/"
         << limits.max_monitored_items_per_call;
}
}  // namespace qm::opcua

namespace qm::opcua::test {
namespace {

using namespace std::chrono_literals;

constexpr UInt32 kMaxNodesPerRead = 11705;
constexpr UInt32 kMaxNodesPerBrowse = 11710;
constexpr UInt32 kMaxMonitoredItemsPerCall = 11714;
// The largest message the fixture's client takes.
constexpr UInt32 kClientMessageLimit = 1 << 20;

DataValue value_of(Variant value, std::optional<StatusCode> status = std::nullopt) {
    DataValue data;
    data.value = std::move(value);
    data.status = status;
    return data;
}

ReadRequest read_of(std::vector<UInt32> ids) {
    ReadRequest request;
    for (const UInt32 id : ids) {
        ReadValueId item;
        item.node_id = NodeId(2, id);
        item.attribute_id = static_cast<UInt32>(AttributeId::Value);
        request.nodes_to_read.push_back(std::move(item));
    }
    return request;
}

// "id=value" per result of a caller, or "id:StatusName" for a Bad one, or the error text.
std::string outcome_of(const ReadRequest& request, const ReadResponse& response) {
    std::string text;
    for (std::size_t i = 0; i < response.results.size(); ++i) {
        const DataValue& value = response.results[i];
        text += (text.empty() ? "" : " ") + std::to_string(*request.nodes_to_read[i].node_id.numeric());
        if (value.status && value.status->is_bad())
            text += ":" + std::string(status_name(*value.status));
        else
            text += "=" + std::to_string(*value.value->get_if<Int32>());
    }
    return text;
}

struct Limits {
    UInt32 read = 0;
    UInt32 browse = 0;
    UInt32 monitored_items = 0;
};

// A session on a scripted server that answers a Read of ns=2 node n with the Int32 n * 10 (node 13 is unknown), a
// Browse of ns=2 node n with the one reference ns=2;i=n+1000, and a Read of the operation limits with `limits`
// (or `limits_results`; the first `limits_faults` of them get a fault); `fault_` and `held_` change how the requests
// of the test's nodes are answered.
class BatchedCalls : public ::testing::Test {
protected:
    explicit BatchedCalls(Limits limits = {}) : runtime_(1), limits_(limits) {}

    void SetUp() override {
        server_ = std::make_unique<ScriptedServer>(runtime_.executor(),
                                                   [this](const Received& request) { return reply(request); });
        open_session();
    }

    void TearDown() override { close_session(); }

    // A new session in place of the fixture's one.
    void open_session() {
        ClientConfig config = test_client_config();
        config.transport.max_message_size = client_message_limit_;
        if (patient_) {
            config.request_timeout = 10min;
            config.connect_attempt_timeout = 10min;
        }
        PreparedSession prepared = runtime_.run([&]() -> asio::awaitable<PreparedSession> {
            auto endpoints = co_await get_endpoints(config, server_->url());
            co_return co_await prepare_session(config, endpoints.at(0), UserIdentity::anonymous());
        }());
        session_ = prepared.session;
        loop_ = state::TaskHandle::spawn(runtime_.executor(), std::move(prepared.event_loop));
        ASSERT_TRUE(runtime_.run(session_->wait_connected()));
    }

    void close_session() {
        if (!session_) return;
        runtime_.run(session_->disconnect());
        session_.reset();
    }

    std::optional<Reply> reply(const Received& request) {
        if (request.is<ReadRequest>()) {
            const auto read = request.decoded<ReadRequest>();
            if (read.nodes_to_read.empty() || read.nodes_to_read[0].node_id.namespace_index != 2) {
                if (!read.nodes_to_read.empty() && read.nodes_to_read[0].node_id == NodeId(0, kMaxNodesPerRead))
                    return limits_reply(read, request);
                return std::nullopt;
            }
            read_sizes_.push_back(read.nodes_to_read.size());
            if (fault_) return fault(*fault_, request);
            if (read.nodes_to_read.size() > refuse_above_) return held(refusal_(request));
            ReadResponse response;
            for (const ReadValueId& item : read.nodes_to_read) {
                DataValue value;
                const UInt32 id = *item.node_id.numeric();
                if (id == 13)
                    value.status = status::BadNodeIdUnknown;
                else
                    value.value = Variant(static_cast<Int32>(id * 10));
                response.results.push_back(value);
            }
            return held(answer(response, request));
        }
        if (request.is<BrowseRequest>()) {
            const auto browse = request.decoded<BrowseRequest>();
            browse_sizes_.push_back(browse.nodes_to_browse.size());
            if (browse.nodes_to_browse.size() > close_browses_above_) {
                if (browse.nodes_to_browse.size() == refuse_connections_after_closing_over_) server_->set_refusing(true);
                return Reply::error_and_close(status::BadResponseTooLarge, "");
            }
            BrowseResponse response;
            for (const BrowseDescription& node : browse.nodes_to_browse) {
                BrowseResult result;
                for (UInt32 i = 0; i < references_per_node_; ++i) {
                    ReferenceDescription reference;
                    reference.node_id.node_id = NodeId(2, *node.node_id.numeric() + 1000 + i);
                    if (name_length_ > 0) {
                        reference.browse_name = QualifiedName{2, std::string(name_length_, 'n')};
                        reference.display_name = LocalizedText{std::nullopt, std::string(name_length_, 'n')};
                    }
                    result.references.push_back(reference);
                }
                response.results.push_back(result);
            }
            Reply reply = answer(response, request);
            if (reply.message.size() > close_browses_over_bytes_)
                return Reply::error_and_close(status::BadResponseTooLarge, "");
            // in chunks that fit the client's receive buffer
            return std::move(reply).in_chunks_of(TransportLimits{}.receive_buffer_size - 64);
        }
        return std::nullopt;
    }

    Reply held(Reply reply) const { return held_ ? std::move(reply).held_by(held_) : reply; }

    // The limits in the order asked for; Reads of them are counted.
    Reply limits_reply(const ReadRequest& read, const Received& request) {
        if (limits_reads_++ < limits_faults_) return fault(status::BadTooManyOperations, request).after(limits_delay_);
        ReadResponse response;
        if (limits_results_) {
            response.results = *limits_results_;
        } else {
            const auto limit_of = [this](UInt32 id) {
                if (id == kMaxNodesPerRead) return limits_.read;
                if (id == kMaxNodesPerBrowse) return limits_.browse;
                return id == kMaxMonitoredItemsPerCall ? limits_.monitored_items : UInt32{0};
            };
            for (const ReadValueId& item : read.nodes_to_read)
                response.results.push_back(value_of(Variant(limit_of(*item.node_id.numeric()))));
        }
        return answer(response, request).after(limits_delay_);
    }

    // Browses the nodes at once, one call each (all started before any is sent), and gives each caller's outcome:
    // the node ids of its references, or the error text.
    std::vector<std::string> browse_together(UInt32 first, UInt32 count) {
        return runtime_.run([&]() -> asio::awaitable<std::vector<std::string>> {
            std::vector<std::future<std::string>> answers;
            const auto executor = co_await asio::this_coro::executor;
            for (UInt32 id = first; id < first + count; ++id)
                answers.push_back(asio::co_spawn(executor, browse_text(id), asio::use_future));
            co_return co_await collect(std::move(answers));
        }());
    }

    asio::awaitable<std::string> browse_text(UInt32 id) {
        BrowseRequest request;
        request.nodes_to_browse.push_back(
            BrowseDescription{NodeId(2, id), BrowseDirection::Forward, NodeId(0, 33), true, 0xFF, 0x7F});
        try {
            std::string text;
            for (const BrowseResult& result : (co_await session_->batcher().browse(request)).results) {
                for (const ReferenceDescription& reference : result.references)
                    text += std::to_string(*reference.node_id.node_id.numeric());
            }
            co_return text;
        } catch (const std::exception& error) {
            co_return error.what();
        }
    }

    // Makes the reads at once (all started before any is sent) and gives each caller's outcome.
    std::vector<std::string> read_together(const std::vector<ReadRequest>& requests) {
        return runtime_.run([&]() -> asio::awaitable<std::vector<std::string>> {
            std::vector<std::future<std::string>> answers;
            const auto executor = co_await asio::this_coro::executor;
            for (const ReadRequest& request : requests)
                answers.push_back(asio::co_spawn(executor, read_text(request), asio::use_future));
            co_return co_await collect(std::move(answers));
        }());
    }

    asio::awaitable<std::string> read_text(ReadRequest request) {
        try {
            co_return outcome_of(request, co_await session_->batcher().read(request));
        } catch (const std::exception& error) {
            co_return error.what();
        }
    }

    // Waits for the futures without blocking the one thread that answers them.
    static asio::awaitable<std::vector<std::string>> collect(std::vector<std::future<std::string>> answers) {
        asio::steady_timer timer(co_await asio::this_coro::executor);
        std::vector<std::string> texts;
        for (auto& answer : answers) {
            while (answer.wait_for(0s) != std::future_status::ready) {
                timer.expires_after(1ms);
                co_await timer.async_wait(asio::use_awaitable);
            }
            texts.push_back(answer.get());
        }
        co_return texts;
    }

    TestRuntime runtime_;
    Limits limits_;
    std::unique_ptr<ScriptedServer> server_;
    std::shared_ptr<Session> session_;
    std::optional<state::TaskHandle> loop_;
    std::optional<StatusCode> fault_;
    // Reads of the test's nodes with more than `refuse_above_` items get `refusal_` instead of their answer.
    std::size_t refuse_above_ = std::numeric_limits<std::size_t>::max();
    std::function<Reply(const Received&)> refusal_;
    // When set, the answers to the test's nodes wait until the test opens it.
    std::shared_ptr<ReplyGate> held_;
    std::optional<std::vector<DataValue>> limits_results_;
    int limits_faults_ = 0;  // the first Reads of the limits that get a fault
    std::chrono::milliseconds limits_delay_{0};
    std::atomic<int> limits_reads_{0};
    // the sizes of the requests of the test's nodes, in arrival order (read on the runtime's one thread)
    std::vector<std::size_t> read_sizes_;
    std::vector<std::size_t> browse_sizes_;
    // A Browse of more nodes, or whose answer has more bytes, gets an Error message (BadResponseTooLarge) and the
    // connection closed.
    std::size_t close_browses_above_ = std::numeric_limits<std::size_t>::max();
    std::size_t close_browses_over_bytes_ = std::numeric_limits<std::size_t>::max();
    // Closing over a Browse of this many nodes, the server also refuses new connections from then on.
    std::size_t refuse_connections_after_closing_over_ = 0;
    // The references of each browsed node, and the length of their browse and display names (none when 0).
    UInt32 references_per_node_ = 1;
    std::size_t name_length_ = 0;
    std::uint32_t client_message_limit_ = kClientMessageLimit;
    // Time-outs far beyond what the test takes, for a test that is not about them: the test's own time limit
    // guards against a hang.
    bool patient_ = false;
};

TEST_F(BatchedCalls, ReadsMadeTogetherGoAsOneRequestAndEachCallerGetsItsOwnResults) {
    EXPECT_EQ(read_together({read_of({1}), read_of({2, 13, 3}), read_of({4, 5})}),
              (std::vector<std::string>{"1=10", "2=20 13:BadNodeIdUnknown 3=30", "4=40 5=50"}));
    EXPECT_EQ(read_sizes_, (std::vector<std::size_t>{6}));

    // a lone call is sent as it is, at once
    EXPECT_EQ(read_together({read_of({7})}), (std::vector<std::string>{"7=70"}));
    EXPECT_EQ(read_sizes_, (std::vector<std::size_t>{6, 1}));

    // calls asking for other timestamps or another age are not mixed
    ReadRequest other_age = read_of({8});
    other_age.max_age = 500;
    read_sizes_.clear();
    EXPECT_EQ(read_together({read_of({1}), other_age, read_of({2})}),
              (std::vector<std::string>{"1=10", "8=80", "2=20"}));
    std::sort(read_sizes_.begin(), read_sizes_.end());
    EXPECT_EQ(read_sizes_, (std::vector<std::size_t>{1, 2}));
}

TEST_F(BatchedCalls, AFailedRequestFailsEachCallerWithTheTextOfASingleCall) {
    fault_ = status::BadTooManyOperations;
    const std::vector<std::string> single = read_together({read_of({1})});
    ASSERT_EQ(single, (std::vector<std::string>{"BadTooManyOperations: Request returned ServiceFault"}));
    EXPECT_EQ(read_together({read_of({1}), read_of({2, 3})}), (std::vector<std::string>{single[0], single[0]}));
    // the combined request is refused, then each call alone
    EXPECT_EQ(read_sizes_, (std::vector<std::size_t>{1, 3, 1, 2}));
}

// A Read of more than two items is refused as a whole, the way the case says. The combined request of the four
// callers is split in two requests of about half its items each, those that are refused again likewise, down to
// one call per request: every caller gets what its call alone gets, the caller of three items the refusal too.
TEST_F(BatchedCalls, ACombinedRequestRefusedAsAWholeIsSplitUntilEachCallGetsItsOwnAnswer) {
    const struct {
        const char* name;
        std::function<Reply(const Received&)> refusal;
        std::string alone;  // what the call of three items gets
    } cases[] = {
        {"too many operations", [](const Received& request) { return fault(status::BadTooManyOperations, request); },
         "BadTooManyOperations: Request returned ServiceFault"},
        {"a Bad service result",
         [](const Received& request) {
             ReadResponse response;
             response.response_header.service_result = status::BadEncodingLimitsExceeded;
             return answer(response, request);
         },
         "BadEncodingLimitsExceeded: Received a bad service result from the server"},
        {"an answer larger than the client takes",
         [](const Received& request) {
             ReadResponse response;
             response.response_header.string_table = std::vector<String>{std::string(kClientMessageLimit, 'x')};
             return answer(response, request).in_chunks_of(8192);
         },
         "BadResponseTooLarge: Response exceeds the message size limit " + std::to_string(kClientMessageLimit)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        refuse_above_ = 2;
        refusal_ = c.refusal;
        read_sizes_.clear();
        EXPECT_EQ(read_together({read_of({2, 13, 3})}), (std::vector<std::string>{c.alone}));
        EXPECT_EQ(read_together({read_of({1}), read_of({2, 13, 3}), read_of({4}), read_of({5, 6})}),
                  (std::vector<std::string>{"1=10", c.alone, "4=40", "5=50 6=60"}));
        // 7 items as 1 + 6, the 6 as 3 + 3, the last 3 as 1 + 2
        EXPECT_EQ(read_sizes_, (std::vector<std::size_t>{3, 7, 1, 6, 3, 3, 1, 2}));
    }
}

// A failure that would befall each call alone just the same is not split: each caller gets it from the one
// request.
TEST_F(BatchedCalls, ACombinedRequestThatFailsForTheSessionOrTheTimeIsNotSentAgain) {
    const struct {
        const char* name;
        std::function<Reply(const Received&)> refusal;
    } cases[] = {
        {"time-out", [](const Received& request) { return fault(status::BadTimeout, request); }},
        {"session gone", [](const Received& request) { return fault(status::BadSessionIdInvalid, request); }},
        {"connection closed", [](const Received&) { return Reply::close_connection(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        close_session();
        open_session();
        refuse_above_ = 2;
        refusal_ = c.refusal;
        read_sizes_.clear();
        const std::vector<std::string> texts = read_together({read_of({1}), read_of({2, 3})});
        ASSERT_EQ(texts.size(), 2u);
        EXPECT_TRUE(texts[0].starts_with("Bad")) << texts[0];
        EXPECT_EQ(texts[1], texts[0]);
        EXPECT_EQ(read_sizes_, (std::vector<std::size_t>{3}));
    }
}

// A server that closes the channel over a combined Browse of more than 5 nodes. The calls of the refused request go
// again, split, once the session is back on a new channel, down to requests the server answers; the session
// remembers the largest combined Browse answered, so that the next burst is neither refused nor the channel closed.
TEST_F(BatchedCalls, ACombinedRequestTheServerClosesTheChannelOverIsSplitOnTheNextChannel) {
    std::vector<std::string> expected;
    for (UInt32 id = 1; id <= 16; ++id) expected.push_back(std::to_string(id + 1000));
    close_browses_above_ = 5;
    const int connections = server_->connections();
    EXPECT_EQ(browse_together(1, 16), expected);
    // 16 refused, 8 refused, then 4 and 4 answered, and the other 8 sent as 4 and 4 without being refused first
    EXPECT_EQ(browse_sizes_, (std::vector<std::size_t>{16, 8, 4, 4, 4, 4}));
    EXPECT_EQ(server_->connections(), connections + 2);

    browse_sizes_.clear();
    EXPECT_EQ(browse_together(1, 16), expected);
    EXPECT_EQ(browse_sizes_, (std::vector<std::size_t>{4, 4, 4, 4}));
    EXPECT_EQ(server_->connections(), connections + 2);
    EXPECT_EQ(session_->state(), SessionState::Connected);
}

// Forty browses at once of a folder of 250 children with names of 1,000 characters (about half a megabyte each), in
// two bursts, against a server that closes the channel over an answer of more than 16 MiB, as many servers do. The
// first burst's request is refused and its calls answered in two halves on the next channel; the second burst goes
// in requests of that size at once.
TEST_F(BatchedCalls, FortyBrowsesOfALargeFolderAgainstAServerThatClosesOverSixteenMebibytes) {
    close_session();
    client_message_limit_ = kDefaultMaxMessageSize;
    // Megabytes of answers on one thread take long on a loaded machine.
    patient_ = true;
    open_session();
    references_per_node_ = 250;
    name_length_ = 1000;
    close_browses_over_bytes_ = 16u << 20;
    const int connections = server_->connections();
    for (const int burst : {1, 2}) {
        browse_sizes_.clear();
        const auto started = std::chrono::steady_clock::now();
        const std::vector<std::string> texts = browse_together(1, 40);
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                                started);
        std::size_t answered = 0;
        for (std::size_t i = 0; i < texts.size(); ++i) {
            std::string references;
            for (UInt32 r = 0; r < 250; ++r) references += std::to_string(static_cast<UInt32>(i) + 1 + 1000 + r);
            answered += texts[i] == references ? 1 : 0;
            if (texts[i] != references) ADD_FAILURE() << "call " << i << ": " << texts[i].substr(0, 200);
        }
        std::string sizes;
        for (const std::size_t size : browse_sizes_) sizes += (sizes.empty() ? "" : ", ") + std::to_string(size);
        std::cout << "burst " << burst << ": " << answered << " of 40 browses answered in " << took.count()
                  << " ms; Browse requests (nodes each): " << sizes << "\n";
    }
    // The first burst's 40 was refused, and the channel with it; the second burst sent no request over 20.
    EXPECT_EQ(browse_sizes_, (std::vector<std::size_t>{20, 20}));
    EXPECT_EQ(server_->connections(), connections + 1);
}

// When the session does not come back, after the first refusal or after a later one while half of the calls are
// still to be sent, each caller gets the closed connection's failure, and nothing more is sent.
TEST_F(BatchedCalls, ACombinedRequestTheServerClosesTheChannelOverFailsItsCallersWhenTheSessionDoesNotComeBack) {
    const struct {
        const char* name;
        std::size_t refusing_after;  // the Browse size whose refusal the server stops taking connections at
        std::vector<std::size_t> sizes;
    } cases[] = {
        {"after the first refusal", 16, {16}},
        {"after the refusal of the first half", 8, {16, 8}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        close_session();
        server_->set_refusing(false);
        open_session();
        close_browses_above_ = 5;
        refuse_connections_after_closing_over_ = c.refusing_after;
        browse_sizes_.clear();
        const std::vector<std::string> texts = browse_together(1, 16);
        EXPECT_EQ(texts, std::vector<std::string>(16, "BadResponseTooLarge: Connection closed unexpectedly"));
        EXPECT_EQ(browse_sizes_, c.sizes);
        EXPECT_EQ(session_->state(), SessionState::GaveUp);
    }
}

TEST_F(BatchedCalls, BrowsesMadeTogetherGoAsOneRequestAndEachGetsItsOwnReferences) {
    const std::vector<std::string> found = runtime_.run([&]() -> asio::awaitable<std::vector<std::string>> {
        std::vector<std::future<std::string>> answers;
        const auto executor = co_await asio::this_coro::executor;
        for (const UInt32 id : {1u, 2u, 3u}) {
            answers.push_back(asio::co_spawn(
                executor,
                [this, id]() -> asio::awaitable<std::string> {
                    BrowseDescription node{NodeId(2, id), BrowseDirection::Forward, NodeId(0, 33), true, 0xFF, 0x7F};
                    std::string text;
                    for (const ReferenceDescription& reference : co_await browse_continuing(*session_, node))
                        text += std::to_string(*reference.node_id.node_id.numeric());
                    co_return text;
                },
                asio::use_future));
        }
        co_return co_await collect(std::move(answers));
    }());
    EXPECT_EQ(found, (std::vector<std::string>{"1001", "1002", "1003"}));
    EXPECT_EQ(browse_sizes_, (std::vector<std::size_t>{3}));
}

TEST_F(BatchedCalls, ACancelledCallerLeavesAloneWhetherItsItemsWereSentOrNot) {
    const struct {
        const char* name;
        bool after_sending;
        bool refused;  // the combined request is refused as a whole, so its calls are sent again apart
        std::vector<std::size_t> sizes;
    } cases[] = {
        {"cancelled while waiting", false, false, {2}},
        {"cancelled while its request is on its way", true, false, {4}},
        // 4 items as 1 + 3, of which the cancelled caller's 2 are not sent again
        {"cancelled while its request is on its way to be refused", true, true, {4, 1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool after_sending = c.after_sending;
        refuse_above_ = c.refused ? 2 : std::numeric_limits<std::size_t>::max();
        refusal_ = [](const Received& request) { return fault(status::BadTooManyOperations, request); };
        read_sizes_.clear();
        // The server answers only once the cancelled caller has left.
        held_ = std::make_shared<ReplyGate>();
        const std::vector<std::string> texts = runtime_.run([&]() -> asio::awaitable<std::vector<std::string>> {
            const auto executor = co_await asio::this_coro::executor;
            asio::cancellation_signal signal;
            std::vector<std::future<std::string>> answers;
            answers.push_back(asio::co_spawn(executor, read_text(read_of({1})), asio::use_future));
            answers.push_back(asio::co_spawn(executor, read_text(read_of({2, 3})),
                                             asio::bind_cancellation_slot(signal.slot(), asio::use_future)));
            answers.push_back(asio::co_spawn(executor, read_text(read_of({4})), asio::use_future));
            asio::steady_timer timer(executor);
            if (after_sending) {
                while (read_sizes_.empty()) {
                    timer.expires_after(1ms);
                    co_await timer.async_wait(asio::use_awaitable);
                }
            }
            // otherwise the callers have queued their calls and the sender has not run yet
            signal.emit(asio::cancellation_type::terminal);
            // the cancelled caller does not wait for the server's answer to the others
            while (answers[1].wait_for(0s) != std::future_status::ready) {
                timer.expires_after(1ms);
                co_await timer.async_wait(asio::use_awaitable);
            }
            EXPECT_NE(answers[0].wait_for(0s), std::future_status::ready);
            held_->open();
            co_return co_await collect(std::move(answers));
        }());
        EXPECT_EQ(texts, (std::vector<std::string>{"1=10", "Operation aborted.", "4=40"}));
        EXPECT_EQ(read_sizes_, c.sizes);
    }
}

class BatchedCallsUnderLimits : public BatchedCalls {
protected:
    BatchedCallsUnderLimits() : BatchedCalls(Limits{4, 2, 7}) {}
};

TEST_F(BatchedCallsUnderLimits, ARequestCarriesNoMoreItemsThanTheServerAllows) {
    // callers of 2, 2, 1 and 5 items under a limit of 4: the first two fill a request, the one of 5 goes alone
    EXPECT_EQ(read_together({read_of({1, 2}), read_of({3, 4}), read_of({5}), read_of({6, 7, 8, 9, 10})}),
              (std::vector<std::string>{"1=10 2=20", "3=30 4=40", "5=50", "6=60 7=70 8=80 9=90 10=100"}));
    std::vector<std::size_t> sizes = read_sizes_;
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, (std::vector<std::size_t>{1, 4, 5}));
}

// Three callers of the limits and a combined read, all at once while the limits' Read is on its way: that one Read
// serves them all, and later callers ask nothing.
TEST_F(BatchedCallsUnderLimits, TheLimitsAreReadOnceForEveryoneWhoNeedsThem) {
    limits_delay_ = 100ms;
    const std::vector<std::string> texts = runtime_.run([&]() -> asio::awaitable<std::vector<std::string>> {
        const auto executor = co_await asio::this_coro::executor;
        std::vector<std::future<std::string>> answers;
        for (int caller = 0; caller < 3; ++caller) {
            answers.push_back(asio::co_spawn(
                executor,
                [this]() -> asio::awaitable<std::string> {
                    const OperationLimits limits = co_await session_->batcher().operation_limits();
                    co_return std::to_string(limits.max_nodes_per_read) + "/" +
                        std::to_string(limits.max_nodes_per_browse) + "/" +
                        std::to_string(limits.max_monitored_items_per_call);
                },
                asio::use_future));
        }
        for (const std::vector<UInt32>& ids : {std::vector<UInt32>{1, 2}, std::vector<UInt32>{3, 4, 5}})
            answers.push_back(asio::co_spawn(executor, read_text(read_of(ids)), asio::use_future));
        co_return co_await collect(std::move(answers));
    }());
    EXPECT_EQ(texts, (std::vector<std::string>{"4/2/7", "4/2/7", "4/2/7", "1=10 2=20", "3=30 4=40 5=50"}));
    EXPECT_EQ(limits_reads_.load(), 1);
    EXPECT_EQ(runtime_.run(max_monitored_items_per_call(*session_)), 7u);
    EXPECT_EQ(read_together({read_of({6}), read_of({7})}), (std::vector<std::string>{"6=60", "7=70"}));
    EXPECT_EQ(limits_reads_.load(), 1);
}

// What each answer to the limits' Read gives, read on a session of its own: an answer is kept for that session,
// whatever it states; a fault is not, so the next caller reads again.
TEST_F(BatchedCalls, ALimitTheServerDoesNotStateIsNone) {
    const std::vector<DataValue> stated = {value_of(Variant(UInt32{4})), value_of(Variant(UInt32{2})),
                                           value_of(Variant(UInt32{7}))};
    const struct {
        const char* name;
        std::vector<DataValue> results;
        int faults;
        std::vector<OperationLimits> asked;  // what each of three callers in turn gets
        int reads;
    } cases[] = {
        {"all stated", stated, 0, {{4, 2, 7}, {4, 2, 7}, {4, 2, 7}}, 1},
        {"a Bad status, no value, another type",
         {value_of(Variant(UInt32{4}), status::BadNodeIdUnknown), DataValue{}, value_of(Variant(Int32{7}))},
         0,
         {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
         1},
        {"fewer results than asked", {value_of(Variant(UInt32{4}))}, 0, {{4, 0, 0}, {4, 0, 0}, {4, 0, 0}}, 1},
        {"the first Read fails", stated, 1, {{0, 0, 0}, {4, 2, 7}, {4, 2, 7}}, 2},
        {"every Read fails", stated, 3, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        close_session();
        limits_results_ = c.results;
        limits_faults_ = c.faults;
        limits_reads_ = 0;
        open_session();
        std::vector<OperationLimits> asked;
        for (std::size_t ask = 0; ask < c.asked.size(); ++ask)
            asked.push_back(runtime_.run(session_->batcher().operation_limits()));
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(limits_reads_.load(), c.reads);
    }
}

// The limits' first Read fails while two callers of the limits and a combined read wait for it, because the server
// faults or because the caller that sent it is cancelled: each of them goes by the defaults that once, and the
// next request that combines calls reads the limits again and keeps to them.
TEST_F(BatchedCallsUnderLimits, AfterAFailedReadOfTheLimitsTheNextCallerReadsThemAgain) {
    limits_delay_ = 100ms;
    for (const bool cancelled : {false, true}) {
        SCOPED_TRACE(cancelled ? "its caller is cancelled" : "the server faults");
        close_session();
        limits_faults_ = cancelled ? 0 : 1;
        limits_reads_ = 0;
        read_sizes_.clear();
        open_session();
        const auto limits_text = [this]() -> asio::awaitable<std::string> {
            const OperationLimits limits = co_await session_->batcher().operation_limits();
            co_return std::to_string(limits.max_nodes_per_read) + "/" + std::to_string(limits.max_nodes_per_browse) +
                "/" + std::to_string(limits.max_monitored_items_per_call);
        };
        const std::vector<std::string> texts = runtime_.run([&]() -> asio::awaitable<std::vector<std::string>> {
            const auto executor = co_await asio::this_coro::executor;
            asio::cancellation_signal signal;
            std::vector<std::future<std::string>> answers;
            answers.push_back(
                asio::co_spawn(executor, limits_text(), asio::bind_cancellation_slot(signal.slot(), asio::use_future)));
            answers.push_back(asio::co_spawn(executor, limits_text(), asio::use_future));
            for (const std::vector<UInt32>& ids : {std::vector<UInt32>{1, 2}, std::vector<UInt32>{3, 4, 5}})
                answers.push_back(asio::co_spawn(executor, read_text(read_of(ids)), asio::use_future));
            if (cancelled) {
                asio::steady_timer timer(executor);
                while (limits_reads_.load() == 0) {
                    timer.expires_after(1ms);
                    co_await timer.async_wait(asio::use_awaitable);
                }
                signal.emit(asio::cancellation_type::terminal);
            }
            co_return co_await collect(std::move(answers));
        }());
        EXPECT_EQ(texts, (std::vector<std::string>{"0/0/0", "0/0/0", "1=10 2=20", "3=30 4=40 5=50"}));
        EXPECT_EQ(read_sizes_, (std::vector<std::size_t>{5}));
        EXPECT_EQ(limits_reads_.load(), 1);

        read_sizes_.clear();
        EXPECT_EQ(read_together({read_of({1, 2}), read_of({3, 4}), read_of({5})}),
                  (std::vector<std::string>{"1=10 2=20", "3=30 4=40", "5=50"}));
        std::sort(read_sizes_.begin(), read_sizes_.end());
        EXPECT_EQ(read_sizes_, (std::vector<std::size_t>{1, 4}));
        EXPECT_EQ(runtime_.run(max_monitored_items_per_call(*session_)), 7u);
        EXPECT_EQ(limits_reads_.load(), 2);
    }
}

}  // namespace
}  // namespace qm::opcua::test
