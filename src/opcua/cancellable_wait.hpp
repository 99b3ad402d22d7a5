#pragma once

#include <asio/awaitable.hpp>
#include <asio/steady_timer.hpp>

namespace qm::opcua {

// Waits until the timer expires or is cancelled; a cancelled timer is how its owner wakes the waiter early.
// Throws system_error(operation_aborted) when the waiting coroutine itself was cancelled meanwhile.
asio::awaitable<void> wait_unless_cancelled(asio::steady_timer& timer);

}  // namespace qm::opcua
