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
        return std::make_tuple(ArgumentField{"name", &ConnectArguments::name},
                               ArgumentField{"url", &ConnectArguments::url},
                               ArgumentField{"endpointUrl", &ConnectArguments::endpoint_url},
                               ArgumentField{"securityPolicy", &ConnectArguments::security_policy},
                               ArgumentField{"username", &ConnectArguments::username},
                               ArgumentField{"password", &ConnectArguments::password},
                               ArgumentField{"securityMode", &ConnectArguments::security_mode});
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
        return std::make_tuple(ArgumentField{"connId", &UpdateConnectionArguments::connection_id},
                               ArgumentField{"name", &UpdateConnectionArguments::name},
                               ArgumentField{"url", &UpdateConnectionArguments::url},
                               ArgumentField{"endpointUrl", &UpdateConnectionArguments::endpoint_url},
                               ArgumentField{"securityPolicy", &UpdateConnectionArguments::security_policy},
                               ArgumentField{"securityMode", &UpdateConnectionArguments::security_mode},
                               ArgumentField{"username", &UpdateConnectionArguments::username},
                               ArgumentField{"password", &UpdateConnectionArguments::password});
    }
};

// reconnect, disconnect, remove_connection.
struct ConnectionIdArguments {
    std::string connection_id;

    static constexpr auto fields() {
        return std::make_tuple(ArgumentField{"connId", &ConnectionIdArguments::connection_id});
    }
};

// create_group, delete_group.
struct GroupNameArguments {
    std::string name;

    static constexpr auto fields() { return std::make_tuple(ArgumentField{"name", &GroupNameArguments::name}); }
};

struct RenameGroupArguments {
    std::string old_name;
    std::string new_name;

    static constexpr auto fields() {
        return std::make_tuple(ArgumentField{"oldName", &RenameGroupArguments::old_name},
                               ArgumentField{"newName", &RenameGroupArguments::new_name});
    }
};

struct ConnectionGroupArguments {
    std::string connection_id;
    std::string group;

    static constexpr auto fields() {
        return std::make_tuple(ArgumentField{"connId", &ConnectionGroupArguments::connection_id},
                               ArgumentField{"group", &ConnectionGroupArguments::group});
    }
};

struct ConnectionPinnedArguments {
    std::string connection_id;
    bool pinned = false;

    static constexpr auto fields() {
        return std::make_tuple(ArgumentField{"connId", &ConnectionPinnedArguments::connection_id},
                               ArgumentField{"pinned", &ConnectionPinnedArguments::pinned});
    }
};

// The settings record as the page sends it; the command converts and clamps it.
struct ConnectionSettingsArguments {
    Json settings;

    static constexpr auto fields() {
        return std::make_tuple(ArgumentField{"settings", &ConnectionSettingsArguments::settings});
    }
};

}  // namespace qm::commands
