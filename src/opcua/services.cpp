/*
 * Forwards the Browse, BrowseNext, Read and Write services to Session::call, which pairs each
 * request type with its response type, and builds a Read request for fresh values. browse_all
 * sends one Browse for a single node. It then follows the continuation point with one BrowseNext
 * at a time, moving the references from every answer into one vector in arrival order. It throws
 * BadTooManyOperations once options.max_requests requests have been sent and a continuation point
 * is still left.
 */
#include "opcua/services.hpp"

#include "opcua/generated/status_codes.hpp"

#include <iterator>

namespace qm::opcua {
namespace {

// Clears `continuation` first, so an answer with no results, or whose first result has no
// continuation point, ends the loop in browse_all. Only the first result's point is taken because
// browse_all browses one node.
void append_references(std::vector<ReferenceDescription>& out, Array<BrowseResult>& results, ByteString& continuation) {
    continuation.reset();
    for (BrowseResult& result : results) {
        if (out.capacity() < out.size() + result.references.size())
            out.reserve(2 * (out.size() + result.references.size()));
        out.insert(out.end(), std::make_move_iterator(result.references.begin()),
                   std::make_move_iterator(result.references.end()));
    }
    if (!results.empty()) continuation = std::move(results.front().continuation_point);
}

}  // namespace

asio::awaitable<BrowseResponse> browse(const Session& session, BrowseRequest request) {
    return session.call(std::move(request));
}
asio::awaitable<BrowseNextResponse> browse_next(const Session& session, BrowseNextRequest request) {
    return session.call(std::move(request));
}
asio::awaitable<ReadResponse> read(const Session& session, ReadRequest request) {
    return session.call(std::move(request));
}
asio::awaitable<WriteResponse> write(const Session& session, WriteRequest request) {
    return session.call(std::move(request));
}

ReadRequest fresh_read_request(std::vector<ReadValueId> items) {
    ReadRequest request;
    // A max age of 0 asks the server for a value read now rather than a cached one.
    request.max_age = 0;
    request.timestamps_to_return = TimestampsToReturn::Both;
    request.nodes_to_read = std::move(items);
    return request;
}

asio::awaitable<std::vector<ReferenceDescription>> browse_all(const Session& session, NodeId node,
                                                              BrowseAllOptions options) {
    BrowseRequest request;
    request.requested_max_references_per_node = options.max_references_per_request;
    request.nodes_to_browse = std::vector<BrowseDescription>{BrowseDescription{
        std::move(node), BrowseDirection::Forward, options.reference_type, true, 0xFF, options.result_mask}};
    BrowseResponse response = co_await browse(session, std::move(request));
    std::vector<ReferenceDescription> references;
    ByteString continuation;
    append_references(references, response.results, continuation);
    // `requests` counts the Browse too. With max_requests 10'000, at most 9'999 BrowseNext calls
    // follow, and the throw comes when the 10'000th answer still carries a continuation point.
    // With max_requests 1, any continuation point after the Browse throws.
    for (std::size_t requests = 1; continuation; ++requests) {
        if (requests >= options.max_requests) {
            throw OpcUaError(status::BadTooManyOperations,
                             "Browse still continues after " + std::to_string(requests) + " requests");
        }
        BrowseNextRequest next;
        // The point is moved into the request; append_references then refills `continuation` from
        // the answer.
        next.continuation_points = std::vector<ByteString>{std::move(continuation)};
        BrowseNextResponse next_response = co_await browse_next(session, std::move(next));
        append_references(references, next_response.results, continuation);
    }
    co_return references;
}

}  // namespace qm::opcua
