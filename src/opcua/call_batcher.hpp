#pragma once

// Combines concurrent Browse calls of one session into one Browse request, and concurrent Read calls into one
// Read request. A call waits in its kind's queue; while fewer than kMaxRequestsInFlight requests of that kind are
// on their way, a sender takes the waiting calls that share the request's parameters (Read: max age and
// timestamps; Browse: view and references per node), as many as fit under the server's operation limit
// (MaxNodesPerRead, MaxNodesPerBrowse of the session's operation limits, read before the first combined request
// when nobody has read them yet) and under a cap of our own, and sends them as one request. While requests are on
// their way, new calls gather for the next one, so a lone call is sent at once and a burst of calls becomes few
// requests.
//
// Each caller gets a response of its own: the response header, and the results (and diagnostic infos, when the
// server gave one per item) at its own items' positions. A call never fails for having been combined: when a
// request of several calls fails as a whole for a reason that may be the combination's own (see
// merged_request_failure.hpp: an answer too large for a message, too many operations, a fault one of its calls
// brings), its calls are sent again in two requests of about half the items each, one after the other, and so on
// down to one call per request. When the server refused it as too large and closed the channel with it, its calls
// are split likewise once the session is back on a new channel (when the session does not come back, each gets the
// closed connection's failure), and from then on the session combines no more items for that service than a
// combined request it answered (see merged_size_limit.hpp). Any other failure (a time-out, a lost connection or
// session) fails each of its calls with the error it would have had alone. A caller whose awaited operation is cancelled leaves at once with
// operation_aborted; its items are not sent when they were still waiting (nor sent again), and its results are
// dropped when they were already sent. The others are not affected.

#include "opcua/generated/types.hpp"
#include "opcua/operation_limits.hpp"

#include <asio/awaitable.hpp>

#include <cstddef>
#include <memory>

namespace qm::opcua {

class Session;

class CallBatcher {
public:
    // Requests of one kind on their way at once.
    static constexpr std::size_t kMaxRequestsInFlight = 2;
    // Items of one combined request when the server sets no lower limit: a Read of this many values, and a Browse
    // of this many nodes (each may bring up to its references per node back), stay far below a message's size.
    static constexpr std::size_t kMaxReadItems = 1000;
    static constexpr std::size_t kMaxBrowseNodes = 250;

    // `session` must outlive the batcher.
    explicit CallBatcher(const Session& session);
    ~CallBatcher();
    CallBatcher(const CallBatcher&) = delete;
    CallBatcher& operator=(const CallBatcher&) = delete;

    // Like Session::call with the request; throws what it would throw.
    asio::awaitable<BrowseResponse> browse(BrowseRequest request) const;
    asio::awaitable<ReadResponse> read(ReadRequest request) const;

    // The session's operation limits (see operation_limits.hpp), kept here with the session's one batcher: read
    // by whichever needs them first, again after a Read of them failed, and no more once one was answered. None
    // (nothing is kept) while the session has no usable channel and they were not read yet. Never throws.
    asio::awaitable<OperationLimits> operation_limits() const;

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
};

}  // namespace qm::opcua
