#pragma once
// Reply texts the connection lifecycle commands share.
#include <string>

namespace qm::commands {

inline std::string connection_not_found(const std::string& connection_id) {
    return "connection '" + connection_id + "' not found";
}

}  // namespace qm::commands
