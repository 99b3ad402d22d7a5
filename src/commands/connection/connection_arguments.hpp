#pragma once
// The argument records of the connection commands: opening and editing connections, groups, pins and the
// connection settings.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "commands/support/argument_record.hpp"

namespace qm::commands {

struct ConnectArguments {
    std::string name;
    std::string url;
    std::string endpoint_url;
    std::string security_policy;
    std::string username;
    std::string password;
    // The mode of the endpoint the user picked, so that of two endpoints with one URL and policy the picked one
    // opens; callers that leave it out get the first match.
    std::optional<std::string> security_mode;

    static constexpr auto fields() {
        return std::make_tuple(
            Field{"name", &ConnectArguments::name}, Field{"url", &ConnectArguments::url},
            Field{"endpointUrl", &ConnectArguments::endpoint_url},
            Field{"securityPolicy", &ConnectArguments::security_policy}, Field{"username", &ConnectArguments::username},
            Field{"password", &ConnectArguments::password}, Field{"securityMode", &ConnectArguments::security_mode});
    }
};

struct UpdateConnectionArguments {
    std::string connection_id;
    std::string name;
    std::string url;
    std::string endpoint_url;
    std::string security_policy;
    std::string security_mode;
    std::string username;
    std::string password;

    static constexpr auto fields() {
        return std::make_tuple(Field{"connId", &UpdateConnectionArguments::connection_id},
                               Field{"name", &UpdateConnectionArguments::name},
                               Field{"url", &UpdateConnectionArguments::url},
                               Field{"endpointUrl", &UpdateConnectionArguments::endpoint_url},
                               Field{"securityPolicy", &UpdateConnectionArguments::security_policy},
                               Field{"securityMode", &UpdateConnectionArguments::security_mode},
                               Field{"username", &UpdateConnectionArguments::username},
                               Field{"password", &UpdateConnectionArguments::password});
    }
};

// reconnect, disconnect, remove_connection.
struct ConnectionIdArguments {
    std::string connection_id;

    static constexpr auto fields() { return std::make_tuple(Field{"connId", &ConnectionIdArguments::connection_id}); }
};

// create_group, delete_group.
struct GroupNameArguments {
    std::string name;

    static constexpr auto fields() { return std::make_tuple(Field{"name", &GroupNameArguments::name}); }
};

struct RenameGroupArguments {
    std::string old_name;
    std::string new_name;

    static constexpr auto fields() {
        return std::make_tuple(Field{"oldName", &RenameGroupArguments::old_name},
                               Field{"newName", &RenameGroupArguments::new_name});
    }
};

struct ConnectionGroupArguments {
    std::string connection_id;
    std::string group;

    static constexpr auto fields() {
        return std::make_tuple(Field{"connId", &ConnectionGroupArguments::connection_id},
                               Field{"group", &ConnectionGroupArguments::group});
    }
};

struct ConnectionPinnedArguments {
    std::string connection_id;
    bool pinned = false;

    static constexpr auto fields() {
        return std::make_tuple(Field{"connId", &ConnectionPinnedArguments::connection_id},
                               Field{"pinned", &ConnectionPinnedArguments::pinned});
    }
};

// The settings record as the page sends it; the command converts and clamps it.
struct ConnectionSettingsArguments {
    Json settings;

    static constexpr auto fields() {
        return std::make_tuple(Field{"settings", &ConnectionSettingsArguments::settings});
    }
};

}  // namespace qm::commands
