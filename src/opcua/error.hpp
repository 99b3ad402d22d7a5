#pragma once

#include "opcua/status_code.hpp"

#include <optional>
#include <stdexcept>
#include <string>

namespace qm::opcua {

// The one error type of the OPC UA stack: a status code and a description of what went wrong.
// what() is "{status name}: {description}".
class OpcUaError : public std::runtime_error {
public:
    // `server_reason`: the status the server itself gave for the failure (a ServiceFault, a Bad service result,
    // an Error or Abort message); nothing when the client found the failure on its own (no connection, no answer
    // in time, a check of its own).
    OpcUaError(StatusCode status, std::string description, std::optional<StatusCode> server_reason = std::nullopt);

    StatusCode status() const { return status_; }
    const std::string& description() const { return description_; }
    const std::optional<StatusCode>& server_reason() const { return server_reason_; }

private:
    StatusCode status_;
    std::string description_;
    std::optional<StatusCode> server_reason_;
};

}  // namespace qm::opcua
