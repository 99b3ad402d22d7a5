// Browsing with continuation points against a scripted server that answers what a well-behaved server never
// sends: continuation points without end, a Bad BrowseNext result, missing and surplus results.

#include "client_test_support.hpp"
#include "scripted_server.hpp"

#include "opcua/browse_continuation.hpp"
#include "opcua/discovery.hpp"
#include "opcua/generated/status_codes.hpp"
#include "state/task_handle.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace qm::opcua::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The reference's only set field is its target, NodeId(2, id). The browse outcome prints these
// numeric ids.
ReferenceDescription reference(UInt32 id) {
    ReferenceDescription description;
    description.node_id.node_id = NodeId(2, id);
    return description;
}

// continuation_point of nullopt means no point, which is distinct from an empty point. The status
// defaults to Good.
BrowseResult result(std::vector<UInt32> ids, ByteString continuation_point = std::nullopt,
                    StatusCode status = StatusCode{0}) {
    BrowseResult browse_result;
    browse_result.status_code = status;
    browse_result.continuation_point = std::move(continuation_point);
    for (const UInt32 id : ids) browse_result.references.push_back(reference(id));
    return browse_result;
}

// The results of the n-th Browse or BrowseNext response (0 the Browse); nothing for a ServiceFault.
using BrowseScript = std::function<std::optional<Array<BrowseResult>>(int n)>;

class BrowseAgainstScript : public ::testing::Test {
protected:
    // Serves Browse and BrowseNext from the script (a release answers empty) and returns the browse's outcome:
    // the target ids, or the error text.
    std::string browse(BrowseScript script, BrowseBounds bounds = {}) {
        // n counts the responses the script serves. Release requests do not advance it.
        int n = 0;
        ScriptedServer server(runtime_.executor(), [&](const Received& request) -> std::optional<Reply> {
            const bool is_browse = request.is<BrowseRequest>();
            // A release request is answered before the script runs, so the script sees only the
            // Browse and the BrowseNext requests that continue it.
            if (request.is<BrowseNextRequest>() && request.decoded<BrowseNextRequest>().release_continuation_points)
                return answer(BrowseNextResponse{}, request);
            if (!is_browse && !request.is<BrowseNextRequest>()) return std::nullopt;
            std::optional<Array<BrowseResult>> results = script(n++);
            // When the script returns nothing, the server answers with a BadInternalError
            // ServiceFault.
            if (!results) return fault(status::BadInternalError, request);
            if (is_browse) {
                BrowseResponse response;
                response.results = std::move(*results);
                return answer(response, request);
            }
            BrowseNextResponse response;
            response.results = std::move(*results);
            return answer(response, request);
        });
        const ClientConfig config = test_client_config();
        PreparedSession prepared = runtime_.run([&]() -> asio::awaitable<PreparedSession> {
            auto endpoints = co_await get_endpoints(config, server.url());
            co_return co_await prepare_session(config, endpoints.at(0), UserIdentity::anonymous());
        }());
        // The session's event loop runs as its own task while this thread drives each request
        // through runtime_.run.
        const state::TaskHandle loop = state::TaskHandle::spawn(runtime_.executor(), std::move(prepared.event_loop));
        EXPECT_TRUE(runtime_.run(prepared.session->wait_connected()));
        std::string outcome;
        try {
            // Browses Folder forward. The outcome is the numeric target ids, comma-joined in the
            // order received.
            BrowseDescription description{
                NodeId(2, std::string("Folder")), BrowseDirection::Forward, NodeId(0, 33), true, 0xFF, 0x7F};
            for (const ReferenceDescription& found :
                 runtime_.run(browse_continuing(*prepared.session, description, bounds)))
                outcome += (outcome.empty() ? "" : ",") + std::to_string(*found.node_id.node_id.numeric());
            outcome = "[" + outcome + "]";
        } catch (const std::exception& error) {
            outcome = error.what();
        }
        // The requests are appended, not replaced, so they accumulate across browse calls within
        // one test until cleared.
        for (const Received& request : server.received()) {
            if (request.is<BrowseRequest>()) browse_requests_.push_back(request.decoded<BrowseRequest>());
            if (request.is<BrowseNextRequest>()) next_requests_.push_back(request.decoded<BrowseNextRequest>());
        }
        runtime_.run(prepared.session->disconnect());
        return outcome;
    }

    TestRuntime runtime_;
    std::vector<BrowseRequest> browse_requests_;
    std::vector<BrowseNextRequest> next_requests_;
};

TEST_F(BrowseAgainstScript, FollowsContinuationPointsInOrder) {
    const Bytes point{1, 2, 3};
    EXPECT_EQ(browse([&](int n) -> std::optional<Array<BrowseResult>> {
                  if (n == 0) return Array<BrowseResult>{result({1, 2}, point)};
                  // An empty continuation point is still one to follow.
                  if (n == 1) return Array<BrowseResult>{result({3}, Bytes{})};
                  // A second result in the response adds its references; only the first one's point counts.
                  return Array<BrowseResult>{result({4}), result({5}, point)};
              }),
              "[1,2,3,4,5]");
    ASSERT_EQ(browse_requests_.size(), 1u);
    // The client asks for up to 256 references per node and uses the default view.
    EXPECT_EQ(browse_requests_[0].requested_max_references_per_node, 256u);
    EXPECT_EQ(browse_requests_[0].view, ViewDescription{});
    ASSERT_EQ(browse_requests_[0].nodes_to_browse.size(), 1u);
    EXPECT_EQ(browse_requests_[0].nodes_to_browse[0].node_id, NodeId(2, std::string("Folder")));
    // Only two BrowseNext requests are sent: in the third response, the point sits in the second
    // result and is ignored, so browsing ends.
    ASSERT_EQ(next_requests_.size(), 2u);
    EXPECT_FALSE(next_requests_[0].release_continuation_points);
    EXPECT_EQ(next_requests_[0].continuation_points, (Array<ByteString>{point}));
    EXPECT_EQ(next_requests_[1].continuation_points, (Array<ByteString>{Bytes{}}));
}

TEST_F(BrowseAgainstScript, ResultsThatAreMissingOrBadOnTheBrowseGiveNoReferences) {
    EXPECT_EQ(browse([](int) { return Array<BrowseResult>{}; }), "[]");
    EXPECT_EQ(browse([](int) { return Array<BrowseResult>{result({}, std::nullopt, status::BadNodeIdUnknown)}; }),
              "[]");
    // The check covers both calls above: a missing or Bad result on the Browse sends no
    // BrowseNext.
    EXPECT_TRUE(next_requests_.empty());
    // A BrowseNext answered without results ends the browse with what was gathered.
    EXPECT_EQ(browse([](int n) { return n == 0 ? Array<BrowseResult>{result({7}, Bytes{9})} : Array<BrowseResult>{}; }),
              "[7]");
}

TEST_F(BrowseAgainstScript, ABadBrowseNextResultOrFaultFailsTheBrowse) {
    // Unlike on the Browse, a Bad result on BrowseNext is an error, and the reference gathered
    // before it is not returned.
    EXPECT_EQ(browse([](int n) {
                  return n == 0 ? Array<BrowseResult>{result({1}, Bytes{9})}
                                : Array<BrowseResult>{result({2}, std::nullopt, status::BadContinuationPointInvalid)};
              }),
              "BadContinuationPointInvalid: BrowseNext returned a bad result");
    EXPECT_EQ(browse([](int n) -> std::optional<Array<BrowseResult>> {
                  if (n == 0) return Array<BrowseResult>{result({1}, Bytes{9})};
                  return std::nullopt;
              }),
              "BadInternalError: Request returned ServiceFault");
}

TEST_F(BrowseAgainstScript, EndlessContinuationPointsStopAtABoundAndAreReleased) {
    const BrowseScript endless = [](int n) {
        return Array<BrowseResult>{result({static_cast<UInt32>(n)}, Bytes{static_cast<std::uint8_t>(n)})};
    };
    // A bound of 5 allows five continuing BrowseNext requests. The sixth request releases the
    // point from response 5, and the browse then fails.
    EXPECT_EQ(browse(endless, BrowseBounds{5, 1'000'000}),
              "browse stopped after 5 BrowseNext requests: the server still had more");
    ASSERT_EQ(next_requests_.size(), 6u);
    EXPECT_TRUE(next_requests_.back().release_continuation_points);
    EXPECT_EQ(next_requests_.back().continuation_points, (Array<ByteString>{Bytes{5}}));
    next_requests_.clear();
    const BrowseScript wide = [](int) { return Array<BrowseResult>{result({1, 2}, Bytes{1})}; };
    // With a limit of 3: the Browse gives 2 references, and the first BrowseNext brings the total
    // to 4, over the limit. The second BrowseNext releases the point.
    EXPECT_EQ(browse(wide, BrowseBounds{1'000, 3}), "browse stopped after 4 references: the server still had more");
    ASSERT_EQ(next_requests_.size(), 2u);
    EXPECT_TRUE(next_requests_.back().release_continuation_points);
}

}  // namespace
}  // namespace qm::opcua::test
