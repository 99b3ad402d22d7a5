/*
 * Reads the server's three operation limits once per session and shares that one Read among the
 * callers that come at the same time. get() decides under the mutex whether it sends the Read or
 * waits for one already on its way. A waiter parks a resume function in waiting_, and the reader
 * wakes it after storing its outcome and counting the Read as ended in reads_ended_. That counter
 * lets a waiter that registers late see that the Read is already over and resume at once.
 */
#include "opcua/operation_limits.hpp"

#include "opcua/generated/node_ids.hpp"

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include <exception>
#include <utility>

namespace qm::opcua {
namespace {

// Server_ServerCapabilities_OperationLimits_MaxNodesPerRead, _MaxNodesPerBrowse and _MaxMonitoredItemsPerCall,
// in the order of OperationLimits' members.
constexpr UInt32 kLimitNodes[] = {11705, 11710, 11714};

// Each entry reads the Value attribute of a namespace 0 numeric node, with an empty index range
// and data encoding.
ReadRequest limits_request(const NodeId& token) {
    ReadRequest request;
    request.request_header.authentication_token = token;
    for (const UInt32 node : kLimitNodes)
        request.nodes_to_read.push_back(ReadValueId{NodeId(0, node), static_cast<UInt32>(AttributeId::Value), {}, {}});
    return request;
}

OperationLimits limits_of(const ReadResponse& response) {
    const auto limit_at = [&](std::size_t position) -> UInt32 {
        // A response with fewer results than asked leaves the missing limits at 0.
        if (position >= response.results.size()) return 0;
        const DataValue& result = response.results[position];
        if (!result.value || (result.status && result.status->is_bad())) return 0;
        const UInt32* limit = result.value->get_if<UInt32>();
        return limit ? *limit : 0;
    };
    return OperationLimits{limit_at(0), limit_at(1), limit_at(2)};
}

}  // namespace

std::optional<OperationLimits> OperationLimitsOnce::known() const {
    const std::lock_guard lock(mutex_);
    return limits_;
}

asio::awaitable<OperationLimits> OperationLimitsOnce::get(std::shared_ptr<SecureChannel> channel, NodeId token) {
    bool read_here = false;
    std::uint64_t awaited = 0;
    {
        const std::lock_guard lock(mutex_);
        if (limits_) co_return *limits_;
        // Only the first caller that finds no Read on its way sends it; the rest wait.
        read_here = !reading_;
        reading_ = true;
        // The count at this moment tells wait_for_read which Read to wait for.
        awaited = reads_ended_;
    }
    if (!read_here) {
        co_await wait_for_read(awaited);
        const std::lock_guard lock(mutex_);
        // none when the Read failed: this call goes by the defaults, the next one reads again
        co_return limits_.value_or(OperationLimits{});
    }
    std::optional<OperationLimits> answered;
    try {
        answered = limits_of(co_await channel->call(limits_request(token)));
    } catch (const std::exception&) {
        // a fault, no answer or a cancelled caller: nothing is learnt about the server
    }
    std::vector<std::function<void()>> waiting;
    {
        const std::lock_guard lock(mutex_);
        // A failed Read stores nothing here, so the next get() reads again.
        limits_ = answered;
        reading_ = false;
        ++reads_ended_;
        // The waiters are taken under the lock but resumed outside it, so a resumed caller can
        // lock the mutex again.
        waiting.swap(waiting_);
    }
    for (const std::function<void()>& resume : waiting) resume();
    co_return answered.value_or(OperationLimits{});
}

asio::awaitable<void> OperationLimitsOnce::wait_for_read(std::uint64_t awaited) {
    co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
        [this, awaited](auto handler) {
            using Handler = decltype(handler);
            // std::function wants a copyable target; the handler itself moves only
            auto resume = [shared = std::make_shared<Handler>(std::move(handler))] {
                const auto executor = asio::get_associated_executor(*shared);
                // The handler is posted to its own executor, not run on the reader's stack.
                asio::post(executor, std::move(*shared));
            };
            std::unique_lock lock(mutex_);
            // The Read ended between get() releasing the lock and this registration, so resuming
            // at once is needed: nothing would wake this waiter later.
            if (reads_ended_ != awaited) {
                lock.unlock();
                resume();
                return;
            }
            waiting_.push_back(std::move(resume));
        },
        asio::use_awaitable);
}

}  // namespace qm::opcua
