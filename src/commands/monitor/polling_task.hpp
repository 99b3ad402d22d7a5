#pragma once
// Polling monitoring of one connection: a background task that reads the Value attribute of all the
// connection's monitored saved nodes with one Read per cycle and emits one "data-change" event per value, in
// item order, in every cycle. The nodes are chosen anew each cycle from the monitored flags; the interval
// (poll_interval_ms, at least 100 ms) is read at the end of each cycle, and again when it changes during the
// wait; the first cycle starts at once. The task ends at the start of a cycle when the connection or its session
// is gone, or when its handle is aborted; a Read that returns after the abort emits nothing.
#include <memory>
#include <string>

#include "base/app_handle.hpp"
#include "state/app_state.hpp"

namespace qm::commands {

// The sleep between cycles for a stored poll interval.
std::uint32_t polling_interval_ms(std::uint32_t poll_interval_ms);

// Starts the connection's polling task unless one runs; the check and the store of its handle are one update of
// the connection's entry, so concurrent calls start one task. Nothing for an unknown connection.
void spawn_polling_task(std::shared_ptr<state::AppState> state, std::shared_ptr<AppHandle> app,
                        const std::string& connection_id);

}  // namespace qm::commands
