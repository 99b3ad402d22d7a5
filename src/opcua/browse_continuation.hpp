#pragma once

// Browsing one node with the BrowseNext requests its continuation points call for, with a bound for servers that
// hand out continuation points without end.

#include "opcua/generated/types.hpp"
#include "opcua/session.hpp"

#include <asio/awaitable.hpp>

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <vector>

namespace qm::opcua {

struct BrowseBounds {
    std::size_t max_next_requests = 1'000;
    std::size_t max_references = 1'000'000;
};

// The browse was cut off at a bound; what() is a plain text naming the bound.
class BrowseBoundExceeded : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Sends one Browse of `description` (the whole address space, at most 256 references per response; it may go in
// one request with other Browse calls of the session, see call_batcher.hpp), then one
// BrowseNext (release false, one continuation point) while the first result of the last response carries a
// continuation point (an empty one counts). Gathers the references of every result in order; the status of the
// Browse's results is not examined (an unknown node only contributes none).
// Throws OpcUaError when a service call fails, and when a BrowseNext result has a Bad status (its status,
// "BrowseNext returned a bad result"). When a bound is reached it releases the pending continuation point and
// throws BrowseBoundExceeded.
asio::awaitable<std::vector<ReferenceDescription>> browse_continuing(const Session& session,
                                                                     BrowseDescription description,
                                                                     BrowseBounds bounds = {});

// The same, handing the references of each response to `take` as they arrive (in order) instead of gathering them.
using TakeReferences = std::function<void(Array<ReferenceDescription>& references)>;
asio::awaitable<void> browse_continuing(const Session& session, BrowseDescription description, TakeReferences take,
                                        BrowseBounds bounds = {});

// The request of the first step, for checks of what is sent.
BrowseRequest single_browse_request(BrowseDescription description);

}  // namespace qm::opcua
