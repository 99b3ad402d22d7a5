/*
 * Browses one node across as many responses as the server needs: a first Browse through the
 * session's batcher, then one BrowseNext per continuation point, with each result's references
 * handed to a callback as they arrive. Before each BrowseNext the count of references taken and of
 * BrowseNext requests sent are checked against the bounds. When a bound is reached, the pending
 * continuation point is released on the server before the throw. The vector overload wraps the
 * callback one and moves every batch into one vector.
 */
#include "opcua/browse_continuation.hpp"

#include "opcua/services.hpp"

#include <iterator>
#include <string>
#include <utility>

namespace qm::opcua {
namespace {

// Requested per node in the first Browse; a node with more references comes back over several
// responses.
constexpr UInt32 kMaxReferencesPerNode = 256;

// Hands over the references of every result in order; the continuation point of the first result, if any.
std::optional<ByteString> hand_over(Array<BrowseResult>& results, const TakeReferences& take, std::size_t& taken) {
    for (BrowseResult& result : results) {
        // Counted before the hand-over, since take may move the references out of the array.
        taken += result.references.size();
        take(result.references);
    }
    // Only the first result is followed, because every request sent here carries one node or one
    // continuation point.
    if (results.empty() || !results.front().continuation_point) return std::nullopt;
    return std::move(results.front().continuation_point);
}

// Frees the server's continuation point; a failure changes nothing for the caller, who fails anyway.
asio::awaitable<void> release(const Session& session, ByteString continuation_point) {
    BrowseNextRequest request;
    // With release set, the call only frees the point on the server; its response is not used.
    request.release_continuation_points = true;
    request.continuation_points = std::vector<ByteString>{std::move(continuation_point)};
    try {
        co_await browse_next(session, std::move(request));
    } catch (const std::exception&) {}
}

}  // namespace

BrowseRequest single_browse_request(BrowseDescription description) {
    BrowseRequest request;
    request.requested_max_references_per_node = kMaxReferencesPerNode;
    request.nodes_to_browse = std::vector<BrowseDescription>{std::move(description)};
    return request;
}

asio::awaitable<void> browse_continuing(const Session& session, BrowseDescription description, TakeReferences take,
                                        BrowseBounds bounds) {
    // the first step joins the session's other Browse calls of the moment; continuing is this node's own
    BrowseResponse first = co_await session.batcher().browse(single_browse_request(std::move(description)));
    std::size_t taken = 0;
    std::optional<ByteString> pending = hand_over(first.results, take, taken);
    std::size_t next_requests = 0;
    while (pending) {
        // Checked before each BrowseNext. With the default bounds, the 1'000th BrowseNext is still
        // sent, and a continuation point after it is released and throws. Because taken is
        // compared with >, exactly 1'000'000 references still continue.
        if (next_requests == bounds.max_next_requests || taken > bounds.max_references) {
            co_await release(session, std::move(*pending));
            const std::string reached = next_requests == bounds.max_next_requests
                                            ? std::to_string(next_requests) + " BrowseNext requests"
                                            : std::to_string(taken) + " references";
            throw BrowseBoundExceeded("browse stopped after " + reached + ": the server still had more");
        }
        BrowseNextRequest request;
        request.continuation_points = std::vector<ByteString>{std::move(*pending)};
        BrowseNextResponse next = co_await browse_next(session, std::move(request));
        ++next_requests;
        // A Bad result throws without releasing anything; other results are handed over like the
        // first.
        if (!next.results.empty() && next.results.front().status_code.is_bad()) {
            throw OpcUaError(next.results.front().status_code, "BrowseNext returned a bad result");
        }
        pending = hand_over(next.results, take, taken);
    }
}

asio::awaitable<std::vector<ReferenceDescription>> browse_continuing(const Session& session,
                                                                     BrowseDescription description,
                                                                     BrowseBounds bounds) {
    // Each batch's elements are moved from, so the arrays the callback receives are left holding
    // moved-from references.
    std::vector<ReferenceDescription> references;
    co_await browse_continuing(
        session, std::move(description),
        [&references](Array<ReferenceDescription>& batch) {
            references.insert(references.end(), std::make_move_iterator(batch.begin()),
                              std::make_move_iterator(batch.end()));
        },
        bounds);
    co_return references;
}

}  // namespace qm::opcua
