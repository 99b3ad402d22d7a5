/*
 * Builds what() as the status name, a colon and the description, and keeps the parts for the
 * accessors.
 */
#include "opcua/error.hpp"

namespace qm::opcua {

OpcUaError::OpcUaError(StatusCode status, std::string description, std::optional<StatusCode> server_reason)
    : std::runtime_error(std::string(status_name(status)) + ": " + description),
      status_(status),
      description_(std::move(description)),
      server_reason_(server_reason) {}

}  // namespace qm::opcua
