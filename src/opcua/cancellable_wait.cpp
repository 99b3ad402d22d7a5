#include "opcua/cancellable_wait.hpp"

#include <asio/cancellation_state.hpp>
#include <asio/error.hpp>
#include <asio/redirect_error.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <system_error>

namespace qm::opcua {

asio::awaitable<void> wait_unless_cancelled(asio::steady_timer& timer) {
    asio::error_code ignored;  // expired or cancelled alike: the caller looks at what it waits for
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    const asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
    if (state.cancelled() != asio::cancellation_type::none) throw std::system_error(asio::error::operation_aborted);
}

}  // namespace qm::opcua
