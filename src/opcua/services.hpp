#pragma once

// Typed service calls on a session: each request type is paired with its response type at compile time.

#include "opcua/generated/node_ids.hpp"
#include "opcua/session.hpp"

#include <asio/awaitable.hpp>

#include <vector>

namespace qm::opcua {

// Defined in services.cpp, so that each request's call template is compiled once rather than in every caller.
asio::awaitable<BrowseResponse> browse(const Session& session, BrowseRequest request);
asio::awaitable<BrowseNextResponse> browse_next(const Session& session, BrowseNextRequest request);
asio::awaitable<ReadResponse> read(const Session& session, ReadRequest request);
asio::awaitable<WriteResponse> write(const Session& session, WriteRequest request);

// A Read of the given items asking for fresh values (max age 0) with both timestamps.
ReadRequest fresh_read_request(std::vector<ReadValueId> items);

// Forward hierarchical references of one node, following continuation points until there are none (at most
// max_requests requests; BadTooManyOperations beyond that).
struct BrowseAllOptions {
    NodeId reference_type = NodeId(0, node_ids::HierarchicalReferences);
    UInt32 result_mask = 0x7F;
    UInt32 max_references_per_request = 256;
    std::size_t max_requests = 10'000;
};
asio::awaitable<std::vector<ReferenceDescription>> browse_all(const Session& session, NodeId node,
                                                              BrowseAllOptions options = {});

}  // namespace qm::opcua
