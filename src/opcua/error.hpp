#pragma once

#include "opcua/status_code.hpp"

#include <stdexcept>
#include <string>

namespace qm::opcua {

// The one error type of the OPC UA stack: a status code and a description of what went wrong.
// what() is "{status name}: {description}".
class OpcUaError : public std::runtime_error {
public:
    OpcUaError(StatusCode status, std::string description);

    StatusCode status() const { return status_; }
    const std::string& description() const { return description_; }

private:
    StatusCode status_;
    std::string description_;
};

}  // namespace qm::opcua
