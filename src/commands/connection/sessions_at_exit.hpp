#pragma once
// Closing the open sessions when the program ends, so that servers do not keep them until they time out.
#include <chrono>

namespace qm::state {
class AppState;
}

namespace qm::commands {

inline constexpr std::chrono::milliseconds kExitCloseDeadline{2500};

// Sends CloseSession on every open session and closes its channel, all at once on the task runtime; returns
// when all are done or when `deadline` has passed, whichever comes first. Never throws.
void close_open_sessions(state::AppState& state, std::chrono::milliseconds deadline = kExitCloseDeadline) noexcept;

}  // namespace qm::commands
