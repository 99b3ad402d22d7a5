#pragma once
// One server connection as the back end holds it (ConnectionEntry), and the stored row it is loaded from
// (ConnectionRecord).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "state/concurrent_map.hpp"
#include "state/task_handle.hpp"

namespace qm::opcua {
class Session;
}

namespace qm::state {

inline constexpr std::string_view kStatusConnected = "connected";
inline constexpr std::string_view kStatusDisconnected = "disconnected";
// "error: {}" around the failure's text.
std::string error_status(std::string_view failure);

// The stored connection row as the start-up load reads it.
struct ConnectionRecord {
    std::string id;
    std::string name;
    std::string group;
    std::string url;
    std::string endpoint_url;
    std::string security_policy;
    std::string security_mode;
    std::string username;
    std::string password;
    bool pinned = false;

    bool operator==(const ConnectionRecord&) const = default;
};

// Node id text to monitored item id, for subscription monitoring.
using MonitoredItems = ConcurrentMap<std::string, std::uint32_t>;

struct ConnectionEntry {
    std::string id;
    std::string name;
    std::string group;  // empty for none
    std::string url;
    std::string endpoint_url;
    std::string security_policy;
    std::string security_mode;
    std::string username;  // empty for anonymous
    std::string password;  // never leaves the back end
    std::string status{kStatusDisconnected};
    std::optional<std::uint32_t> subscription_id;
    MonitoredItems monitored_items{4};
    std::shared_ptr<qm::opcua::Session> session;  // null when no session is open
    std::optional<TaskHandle> event_loop;
    std::optional<TaskHandle> monitor_task;
    bool pinned = false;
    bool connected = false;

    // A disconnected entry with the record's stored fields and no session, tasks or monitoring state.
    static ConnectionEntry from_record(ConnectionRecord record);
};

}  // namespace qm::state
