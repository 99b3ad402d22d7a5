/*
 * Makes one TCP connect attempt and races it against a timer set to the caller's deadline. The
 * probe reports success only when the connect finishes first and without error, and it then closes
 * the socket at once.
 */
#include "commands/discovery/tcp_probe.hpp"

#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace qm::commands {

asio::awaitable<bool> tcp_connects_before(asio::ip::address_v4 address, std::uint16_t port,
                                          std::chrono::steady_clock::time_point deadline) {
    using namespace asio::experimental::awaitable_operators;
    constexpr auto kAsTuple = asio::experimental::as_tuple(asio::use_awaitable);
    const auto executor = co_await asio::this_coro::executor;
    asio::ip::tcp::socket socket(executor);
    asio::steady_timer timer(executor, deadline);
    // Whichever ends first cancels the other.
    const auto outcome =
        co_await (socket.async_connect(asio::ip::tcp::endpoint(address, port), kAsTuple) || timer.async_wait(kAsTuple));
    // Index 1 means the timer finished first, so the connect was cancelled and the host counts as
    // not accepting.
    if (outcome.index() != 0) co_return false;
    const auto [connect_error] = std::get<0>(outcome);
    asio::error_code ignored;
    // Close errors are dropped: the answer rests only on the connect's own outcome.
    socket.close(ignored);
    co_return !connect_error;
}

}  // namespace qm::commands
