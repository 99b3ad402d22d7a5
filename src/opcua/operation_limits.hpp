#pragma once

// The server's operation limits that this client keeps to, and their one Read per session: the first caller
// that needs them sends one Read of the three variables; callers that come while it is on its way wait for its
// outcome. An answered Read is kept for the session and later callers get it at once; a limit in it is 0 ("the
// server gives none") when its value is missing, has a Bad status, is not an unsigned 32-bit integer or is 0.
// A Read that fails (a fault, no answer, its caller cancelled) is not kept: its callers get no limits for that
// one call, and the next caller reads again.

#include "opcua/generated/types.hpp"
#include "opcua/secure_channel.hpp"

#include <asio/awaitable.hpp>

#include <cstdint>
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

    // The limits when a Read of them was answered.
    std::optional<OperationLimits> known() const;
    // The limits, read on `channel` with the session's `token` when no Read of them was answered yet; none
    // (all 0) when this call's Read fails. Never throws.
    asio::awaitable<OperationLimits> get(std::shared_ptr<SecureChannel> channel, NodeId token);

private:
    // Resumes when the Read that was on its way while `awaited` Reads had ended is over.
    asio::awaitable<void> wait_for_read(std::uint64_t awaited);

    mutable std::mutex mutex_;
    std::optional<OperationLimits> limits_;
    bool reading_ = false;
    std::uint64_t reads_ended_ = 0;  // Reads answered or failed so far
    std::vector<std::function<void()>> waiting_;  // resume the callers waiting for the Read
};

}  // namespace qm::opcua
