/*
 * Switches one connection's monitoring to a new mode. Under the connection's monitoring lock, it
 * aborts any polling task and deletes the live subscription on the server if the session still has
 * it. It also clears the entry's subscription id and item list. After the lock is released, it
 * starts the new mode, either by spawning the polling task or by running
 * start_connection_monitoring.
 */
#include "commands/monitor/monitoring_restart.hpp"

#include <optional>

#include "commands/monitor/connection_monitoring.hpp"
#include "commands/monitor/polling_task.hpp"
#include "opcua/error.hpp"
#include "opcua/subscription_services.hpp"

namespace qm::commands {

asio::awaitable<void> restart_connection_monitoring(std::shared_ptr<AppHandle> app,
                                                    std::shared_ptr<state::AppState> state, std::string connection_id,
                                                    state::MonitorMode mode) {
    {
        // Under the monitoring lock, so that no subscription is made for the old mode meanwhile.
        const state::LifecycleLock lock = co_await state->monitoring_locks().lock(connection_id);
        // The lock goes out of scope at the end of this block, before start_connection_monitoring
        // locks the same connection again.
        stop_connection_monitoring(*state, connection_id);
        struct Live {
            std::shared_ptr<opcua::Session> session;
            std::optional<std::uint32_t> subscription_id;
        };
        // The session and subscription id are copied out of the entry so that the server call runs
        // outside with_entry.
        const std::optional<Live> live =
            state->connections().with_entry(connection_id, [](const state::ConnectionEntry& entry) {
                return Live{entry.session, entry.subscription_id};
            });
        // A missing session, a zero id, or an id the session no longer knows is never sent to the
        // server.
        if (live && live->session && live->subscription_id && *live->subscription_id != 0 &&
            live->session->subscriptions().has_subscription(*live->subscription_id)) {
            try {
                std::vector<std::uint32_t> subscription_ids{*live->subscription_id};
                co_await opcua::delete_subscriptions(live->session, std::move(subscription_ids));
            } catch (const opcua::OpcUaError&) {
                // It ends with the session on the server; no more values reach the page from it.
            }
        }
        // Cleared whether or not the delete succeeded, so the new mode starts without the old
        // subscription's id or items.
        state->connections().update_entry(connection_id, [](state::ConnectionEntry& entry) {
            entry.subscription_id.reset();
            entry.monitored_items.clear();
        });
    }
    if (mode == state::MonitorMode::polling) {
        spawn_polling_task(state, app, connection_id);
    } else {
        co_await start_connection_monitoring(connection_id, state, app);
    }
}

}  // namespace qm::commands
