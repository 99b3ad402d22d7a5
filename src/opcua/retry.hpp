#pragma once

// The connect retry policy that discovery channels and sessions share: one attempt plus up to `retries`
// more, waiting between attempts, the wait doubling from the first up to the maximum.

#include "opcua/client_config.hpp"
#include "opcua/error.hpp"

#include <asio/awaitable.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace qm::opcua {

struct RetryPolicy {
    std::int32_t retries = 0;  // -1: no limit
    std::chrono::milliseconds first_wait{250};
    std::chrono::milliseconds max_wait{4000};

    static RetryPolicy from(const ClientConfig& config) {
        return {config.connect_retries, config.retry_wait_first, config.retry_wait_max};
    }
};

// Awaits attempt() until it succeeds. An OpcUaError for which is_final(error) holds, or the error of the
// last attempt the policy allows, is thrown; on_failure(error) sees every failed attempt first. The waits
// honour cancellation, so an abort ends the retries at once.
template <class Attempt, class IsFinal, class OnFailure>
auto retry_connect(RetryPolicy policy, Attempt attempt, IsFinal is_final, OnFailure on_failure) -> decltype(attempt()) {
    auto wait = policy.first_wait;
    for (std::int64_t attempt_index = 0;; ++attempt_index) {
        try {
            co_return co_await attempt();
        } catch (const OpcUaError& error) {
            on_failure(error);
            if (is_final(error)) throw;
            if (policy.retries >= 0 && attempt_index >= policy.retries) throw;
        }
        asio::steady_timer timer(co_await asio::this_coro::executor, wait);
        co_await timer.async_wait(asio::use_awaitable);
        wait = std::min(wait * 2, policy.max_wait);
    }
}

}  // namespace qm::opcua
