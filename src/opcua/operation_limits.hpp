#pragma once

// The server's operation limits that this client keeps to, and their one Read per session: the first caller
// that needs them sends one Read of the three variables; callers that come while it is on its way wait for its
// outcome, and later callers get that outcome at once. A limit is 0 ("the server gives none") when the Read
// fails, or when its value is missing, has a Bad status, is not an unsigned 32-bit integer or is 0; the outcome
// is kept for the session either way.

#include "opcua/generated/types.hpp"
#include "opcua/secure_channel.hpp"

#include <asio/awaitable.hpp>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace qm::opcua {

struct OperationLimits {
    UInt32 max_nodes_per_read = 0;
    UInt32 max_nodes_per_browse = 0;
    UInt32 max_monitored_items_per_call = 0;
    friend bool operator==(const OperationLimits&, const OperationLimits&) = default;
};

// The limits of one session, read at most once. Not copyable; it must outlive the calls of get().
class OperationLimitsOnce {
public:
    OperationLimitsOnce() = default;
    OperationLimitsOnce(const OperationLimitsOnce&) = delete;
    OperationLimitsOnce& operator=(const OperationLimitsOnce&) = delete;

    // The limits when they were read already.
    std::optional<OperationLimits> known() const;
    // The limits, read on `channel` with the session's `token` when nobody has read them yet. Never throws.
    asio::awaitable<OperationLimits> get(std::shared_ptr<SecureChannel> channel, NodeId token);

private:
    asio::awaitable<void> wait_for_read();

    mutable std::mutex mutex_;
    std::optional<OperationLimits> limits_;
    bool reading_ = false;
    std::vector<std::function<void()>> waiting_;  // resume the callers waiting for the Read
};

}  // namespace qm::opcua
