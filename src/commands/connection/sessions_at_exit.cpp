/*
 * Gathers every entry's session under the map's lock, then starts one disconnect coroutine per
 * session on the task runtime. It waits on their futures against a single shared time point, so
 * the total wait is bounded by the deadline rather than by the deadline times the number of
 * sessions.
 */
#include "commands/connection/sessions_at_exit.hpp"

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <future>
#include <memory>
#include <optional>
#include <vector>

#include "opcua/session.hpp"
#include "state/app_state.hpp"
#include "state/task_runtime.hpp"

namespace qm::commands {
namespace {

asio::awaitable<void> disconnect_session(std::shared_ptr<opcua::Session> session) { co_await session->disconnect(); }

}  // namespace

void close_open_sessions(state::AppState& state, std::chrono::milliseconds deadline) noexcept {
    try {
        const auto until = std::chrono::steady_clock::now() + deadline;
        const std::vector<std::shared_ptr<opcua::Session>> sessions =
            state.connections().collect([](const std::string&, const state::ConnectionEntry& entry) {
                return entry.session ? std::optional(entry.session) : std::nullopt;
            });
        std::vector<std::future<void>> closing;
        for (const auto& session : sessions) {
            closing.push_back(asio::co_spawn(state::TaskRuntime::instance().executor(), disconnect_session(session),
                                             asio::use_future));
        }
        // Every future waits until the same time point, so once it has passed the remaining waits
        // return at once. For example, a 2500 ms deadline with three hung sessions still ends
        // after about 2.5 s.
        for (auto& closed : closing) closed.wait_until(until);
    } catch (...) {
        // The program ends either way; the servers drop the sessions when they time out.
    }
}

}  // namespace qm::commands
