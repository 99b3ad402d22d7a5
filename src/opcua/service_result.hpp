#pragma once

// Turns a decoded response into the response or the stack's error.

#include "opcua/error.hpp"
#include "opcua/generated/types.hpp"

#include <variant>

namespace qm::opcua {

// A ServiceFault throws OpcUaError(its status, "Request returned ServiceFault"); a Bad service result throws
// OpcUaError(that status, "Received a bad service result from the server").
template <class Response>
Response checked_response(std::variant<Response, ServiceFault>&& decoded) {
  if (const auto* fault = std::get_if<ServiceFault>(&decoded)) {
    throw OpcUaError(fault->response_header.service_result, "Request returned ServiceFault");
  }
  Response& response = std::get<Response>(decoded);
  if (response.response_header.service_result.is_bad()) {
    throw OpcUaError(response.response_header.service_result, "Received a bad service result from the server");
  }
  return std::move(response);
}

}  // namespace qm::opcua
