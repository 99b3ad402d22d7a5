#pragma once
// Awaiting blocking work (an SQLite statement, the certificate store's files) from the event loop, on the
// runtime's blocking pool:
//
//   const auto names = co_await state::run_blocking([&] { return state.with_db(list_names); });
//
// See opcua/blocking_work.hpp for how the result, failures and cancellation come back.
#include "opcua/blocking_work.hpp"
#include "state/task_runtime.hpp"

namespace qm::state {

template <class Work>
auto run_blocking(Work work) {
    return opcua::run_blocking_on(TaskRuntime::instance().blocking_executor(), std::move(work));
}

}  // namespace qm::state
