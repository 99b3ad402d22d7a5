#pragma once

// A service message body as the secure channel carries it: the node id of the structure's binary encoding
// (an ExpandedNodeId) followed by the structure.

#include "opcua/codec.hpp"
#include "opcua/generated/types.hpp"

#include <span>
#include <string>
#include <variant>
#include <vector>

namespace qm::opcua {

template <Structure T>
void encode_service_message(std::vector<std::uint8_t>& out, const T& message) {
    BinaryWriter writer(out);
    encode(writer, ExpandedNodeId{NodeId(0, T::binary_encoding_id), std::nullopt, 0});
    encode(writer, message);
}

template <Structure T>
std::vector<std::uint8_t> encode_service_message(const T& message) {
    std::vector<std::uint8_t> out;
    encode_service_message(out, message);
    return out;
}

// Reads the leading type id of a message; the reader is left at the start of the body.
ExpandedNodeId read_service_message_type(BinaryReader& reader);

// A readable name for a message type id: the structure name when known, else the node id.
std::string service_message_type_name(const ExpandedNodeId& type_id);

// Throws OpcUaError(BadUnknownResponse, "Received an unexpected response to the request: {}").
[[noreturn]] void throw_unexpected_response(const ExpandedNodeId& type_id);

bool is_encoding_of(const ExpandedNodeId& type_id, std::uint32_t binary_encoding_id);

// Decodes a message that must be a T.
template <Structure T>
T decode_service_message(std::span<const std::uint8_t> bytes, const DecodeLimits& limits = {}) {
    check_message_size(bytes.size(), limits);
    BinaryReader reader(bytes, limits);
    const ExpandedNodeId type_id = read_service_message_type(reader);
    if (!reader.ok()) finish_decoding(reader, "message type id");
    if (!is_encoding_of(type_id, T::binary_encoding_id)) throw_unexpected_response(type_id);
    T message{};
    decode(reader, message);
    finish_decoding(reader, T::type_name);
    return message;
}

// Decodes the response to a request: the expected Response or a ServiceFault. Any other type throws
// OpcUaError(BadUnknownResponse); malformed bytes throw OpcUaError with the decoder's status.
template <Structure Response>
std::variant<Response, ServiceFault> decode_service_response(std::span<const std::uint8_t> bytes,
                                                             const DecodeLimits& limits = {}) {
    check_message_size(bytes.size(), limits);
    BinaryReader reader(bytes, limits);
    const ExpandedNodeId type_id = read_service_message_type(reader);
    if (!reader.ok()) finish_decoding(reader, "message type id");
    if (is_encoding_of(type_id, Response::binary_encoding_id)) {
        Response response{};
        decode(reader, response);
        finish_decoding(reader, Response::type_name);
        return response;
    }
    if (is_encoding_of(type_id, ServiceFault::binary_encoding_id)) {
        ServiceFault fault{};
        decode(reader, fault);
        finish_decoding(reader, ServiceFault::type_name);
        return fault;
    }
    throw_unexpected_response(type_id);
}

}  // namespace qm::opcua
