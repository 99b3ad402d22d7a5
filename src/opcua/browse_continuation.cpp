#include "opcua/browse_continuation.hpp"

#include "opcua/services.hpp"

#include <iterator>
#include <string>
#include <utility>

namespace qm::opcua {
namespace {

constexpr UInt32 kMaxReferencesPerNode = 256;

// Appends the references of every result in order; the continuation point of the first result, if any.
std::optional<ByteString> gather(std::vector<ReferenceDescription>& references, Array<BrowseResult>& results) {
    for (BrowseResult& result : results) {
        references.insert(references.end(), std::make_move_iterator(result.references.begin()),
                          std::make_move_iterator(result.references.end()));
    }
    if (results.empty() || !results.front().continuation_point) return std::nullopt;
    return std::move(results.front().continuation_point);
}

// Frees the server's continuation point; a failure changes nothing for the caller, who fails anyway.
asio::awaitable<void> release(const Session& session, ByteString continuation_point) {
    BrowseNextRequest request;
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

asio::awaitable<std::vector<ReferenceDescription>> browse_continuing(const Session& session,
                                                                     BrowseDescription description,
                                                                     BrowseBounds bounds) {
    BrowseResponse first = co_await browse(session, single_browse_request(std::move(description)));
    std::vector<ReferenceDescription> references;
    std::optional<ByteString> pending = gather(references, first.results);
    std::size_t next_requests = 0;
    while (pending) {
        if (next_requests == bounds.max_next_requests || references.size() > bounds.max_references) {
            co_await release(session, std::move(*pending));
            const std::string reached = next_requests == bounds.max_next_requests
                                            ? std::to_string(next_requests) + " BrowseNext requests"
                                            : std::to_string(references.size()) + " references";
            throw BrowseBoundExceeded("browse stopped after " + reached + ": the server still had more");
        }
        BrowseNextRequest request;
        request.continuation_points = std::vector<ByteString>{std::move(*pending)};
        BrowseNextResponse next = co_await browse_next(session, std::move(request));
        ++next_requests;
        if (!next.results.empty() && next.results.front().status_code.is_bad()) {
            throw OpcUaError(next.results.front().status_code, "BrowseNext returned a bad result");
        }
        pending = gather(references, next.results);
    }
    co_return references;
}

}  // namespace qm::opcua
