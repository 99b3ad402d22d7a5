#pragma once

// Bounding an awaited operation in time.

#include <asio/awaitable.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <chrono>
#include <exception>

namespace qm::opcua {

namespace detail {
inline asio::awaitable<void> capture_failure(asio::awaitable<void> operation, std::exception_ptr& failure) {
    try {
        co_await std::move(operation);
    } catch (...) {
        failure = std::current_exception();
    }
}
}  // namespace detail

// Runs the operation for at most `timeout`: true when it finished in time, false when the time ran out (the
// operation is then cancelled). An exception of the operation is rethrown as soon as it happens.
inline asio::awaitable<bool> complete_within(asio::awaitable<void> operation,
                                             std::chrono::steady_clock::duration timeout) {
    using namespace asio::experimental::awaitable_operators;
    std::exception_ptr failure;
    asio::steady_timer timer(co_await asio::this_coro::executor, timeout);
    const auto winner =
        co_await (detail::capture_failure(std::move(operation), failure) || timer.async_wait(asio::use_awaitable));
    if (winner.index() == 1) co_return false;
    if (failure) std::rethrow_exception(failure);
    co_return true;
}

}  // namespace qm::opcua
