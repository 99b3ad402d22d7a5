#pragma once
// One server connection as the back end holds it (ConnectionEntry): its stored fields (ConnectionRecord, one row
// of table connections) and its live state.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "state/concurrent_map.hpp"
#include "state/record_fields.hpp"
#include "state/task_handle.hpp"

namespace qm::opcua {
class Session;
}

namespace qm::state {

inline constexpr std::string_view kStatusConnected = "connected";
inline constexpr std::string_view kStatusDisconnected = "disconnected";
// "error: {}" around the failure's text.
std::string error_status(std::string_view failure);

// The stored fields of a connection. Every field is a column of table connections and, but for the password, a
// member of the connection's JSON form, under the same name.
struct ConnectionRecord {
    std::string id;
    std::string name;
    std::string group;  // empty for none
    std::string url;
    std::string endpoint_url;
    std::string security_policy;
    std::string security_mode;
    std::string username;  // empty for anonymous
    std::string password;  // never leaves the back end
    bool pinned = false;

    // What names and reaches the server: the members of the JSON form that come before the password's place.
    static constexpr auto address_fields() {
        return std::make_tuple(Field{"id", &ConnectionRecord::id}, Field{"name", &ConnectionRecord::name},
                               Field{"group", &ConnectionRecord::group}, Field{"url", &ConnectionRecord::url},
                               Field{"endpoint_url", &ConnectionRecord::endpoint_url},
                               Field{"security_policy", &ConnectionRecord::security_policy},
                               Field{"security_mode", &ConnectionRecord::security_mode},
                               Field{"username", &ConnectionRecord::username});
    }
    // The user's marks, last in the JSON form.
    static constexpr auto flag_fields() { return std::make_tuple(Field{"pinned", &ConnectionRecord::pinned}); }
    static constexpr auto fields() {
        return std::tuple_cat(address_fields(), std::make_tuple(Field{"password", &ConnectionRecord::password}),
                              flag_fields());
    }

    bool operator==(const ConnectionRecord&) const = default;
};

// Node id text to monitored item id, for subscription monitoring.
using MonitoredItems = ConcurrentMap<std::string, std::uint32_t>;

// The stored fields are the entry's base, so that they are read as entry.url and copied out as entry.stored().
struct ConnectionEntry : ConnectionRecord {
    std::string status{kStatusDisconnected};
    std::optional<std::uint32_t> subscription_id;
    MonitoredItems monitored_items{4};
    std::shared_ptr<qm::opcua::Session> session;  // null when no session is open
    std::optional<TaskHandle> event_loop;
    std::optional<TaskHandle> monitor_task;
    bool connected = false;

    const ConnectionRecord& stored() const noexcept { return *this; }

    // A disconnected entry with the record's stored fields and no session, tasks or monitoring state.
    static ConnectionEntry from_record(ConnectionRecord record);
};

}  // namespace qm::state
