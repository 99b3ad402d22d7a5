#pragma once

// The reply to a service request as it arrived (the response or a ServiceFault), and turning it into the
// response or the stack's error.

#include "opcua/error.hpp"
#include "opcua/generated/types.hpp"

#include <variant>

namespace qm::opcua {

template <class Response>
using ServiceReply = std::variant<Response, ServiceFault>;

// The response header of either kind of reply.
template <class Response>
const ResponseHeader& reply_header(const ServiceReply<Response>& reply) {
    if (const auto* fault = std::get_if<ServiceFault>(&reply)) return fault->response_header;
    return std::get<Response>(reply).response_header;
}

// A ServiceFault throws OpcUaError(its status, "Request returned ServiceFault"); a Bad service result throws
// OpcUaError(that status, "Received a bad service result from the server"). Either status is the server's reason.
template <class Response>
Response checked_response(ServiceReply<Response>&& reply) {
    if (const auto* fault = std::get_if<ServiceFault>(&reply)) {
        const StatusCode status = fault->response_header.service_result;
        throw OpcUaError(status, "Request returned ServiceFault", status);
    }
    Response& response = std::get<Response>(reply);
    if (const StatusCode status = response.response_header.service_result; status.is_bad()) {
        throw OpcUaError(status, "Received a bad service result from the server", status);
    }
    return std::move(response);
}

}  // namespace qm::opcua
