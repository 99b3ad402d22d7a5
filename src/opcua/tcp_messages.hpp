#pragma once

// The OPC UA TCP connection protocol messages (Hello, Acknowledge, Error) and the header every message and
// chunk starts with. Pure functions over bytes, no I/O.

#include "opcua/decode_limits.hpp"
#include "opcua/status_code.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qm::opcua {

// Smallest chunk size either side may announce.
inline constexpr std::uint32_t kMinChunkSize = 8192;
inline constexpr std::uint32_t kMessageHeaderSize = 8;
inline constexpr std::uint32_t kClientProtocolVersion = 0;

enum class MessageType : std::uint8_t { Hello, Acknowledge, Error, ReverseHello, Message, Open, Close };

// The three letters of a message type ("HEL", "MSG", ...).
std::string_view message_type_text(MessageType type);

struct MessageHeader {
    MessageType type = MessageType::Message;
    char chunk_type = 'F';   // 'F' final, 'C' intermediate, 'A' abort
    std::uint32_t size = 0;  // of the whole chunk, header included
};

// Limits one side announces. A value of 0 for max_message_size or max_chunk_count means "no limit".
struct TransportLimits {
    std::uint32_t receive_buffer_size = 1u << 16;
    std::uint32_t send_buffer_size = 1u << 16;
    std::uint32_t max_message_size = kDefaultMaxMessageSize;
    std::uint32_t max_chunk_count = 512;
};

struct AcknowledgeMessage {
    std::uint32_t protocol_version = 0;
    TransportLimits limits;
};

struct ErrorMessage {
    StatusCode error;
    std::string reason;
};

// What the client may send and must accept once the Acknowledge arrived: our own limits apply to what we
// receive, the server's to what we send.
struct NegotiatedLimits {
    TransportLimits receive;  // ours
    std::uint32_t send_chunk_size = kMinChunkSize;
    std::uint32_t send_max_message_size = 0;  // 0: no limit
    std::uint32_t send_max_chunk_count = 0;   // 0: no limit
};

// Parses the 8-byte header; throws OpcUaError(BadTcpMessageTypeInvalid) for an unknown type or chunk type.
MessageHeader parse_message_header(std::span<const std::uint8_t, kMessageHeaderSize> bytes);
void write_message_header(std::vector<std::uint8_t>& out, MessageType type, char chunk_type, std::uint32_t size);

std::vector<std::uint8_t> encode_hello(const TransportLimits& ours, std::string_view endpoint_url);
// The body after the header; throws OpcUaError(BadDecodingError) when it is malformed.
AcknowledgeMessage decode_acknowledge(std::span<const std::uint8_t> body);
ErrorMessage decode_error_message(std::span<const std::uint8_t> body);
std::vector<std::uint8_t> encode_acknowledge(const AcknowledgeMessage& ack);  // for test peers
std::vector<std::uint8_t> encode_error_message(const ErrorMessage& error);    // for test peers

// Checks the Acknowledge and derives the limits of both directions; throws OpcUaError with the texts
// the client reports for a protocol version above ours or buffers below the minimum chunk size.
NegotiatedLimits negotiate_limits(const TransportLimits& ours, const AcknowledgeMessage& ack);

}  // namespace qm::opcua
