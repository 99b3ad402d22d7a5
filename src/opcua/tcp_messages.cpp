/*
 * Turns the connection messages of OPC UA TCP (Hello, Acknowledge, Error) into bytes and back, and
 * checks the 8-byte header that begins every message and chunk. The kTypeNames table links each
 * MessageType to its three letters and serves both header parsing and header writing. Messages
 * whose body varies in length (Hello, Error) are written with a size of 0 that is patched once the
 * body is complete, while Acknowledge has a fixed size. negotiate_limits takes a decoded
 * Acknowledge and derives from it the limits of both directions.
 */
#include "opcua/tcp_messages.hpp"

#include "opcua/binary_reader.hpp"
#include "opcua/binary_writer.hpp"
#include "opcua/codec.hpp"
#include "opcua/error.hpp"
#include "opcua/generated/status_codes.hpp"

#include <algorithm>
#include <cstring>

namespace qm::opcua {
namespace {

// Four characters hold the three letters plus the terminating zero, so each text converts to a
// string_view of length 3.
struct TypeName {
    MessageType type;
    char text[4];
};
constexpr TypeName kTypeNames[] = {
    {MessageType::Hello, "HEL"},        {MessageType::Acknowledge, "ACK"}, {MessageType::Error, "ERR"},
    {MessageType::ReverseHello, "RHE"}, {MessageType::Message, "MSG"},     {MessageType::Open, "OPN"},
    {MessageType::Close, "CLO"},
};

// Renders raw bytes for error texts: printable ASCII stays as it is and any other byte becomes a
// lower-case hex escape, so a byte 0x0A shows as "\x0a".
std::string printable(std::span<const std::uint8_t> bytes) {
    std::string text;
    for (std::uint8_t b : bytes) {
        if (b >= 0x20 && b < 0x7F) {
            text += static_cast<char>(b);
        } else {
            static constexpr char kHex[] = "0123456789abcdef";
            text += "\\x";
            text += kHex[b >> 4];
            text += kHex[b & 15];
        }
    }
    return text;
}

// The small connection messages use tight limits of their own.
const DecodeLimits kSmallMessageLimits{4, 16, 4096, 1u << 16};

}  // namespace

std::string_view message_type_text(MessageType type) {
    for (const auto& name : kTypeNames) {
        if (name.type == type) return name.text;
    }
    return "???";
}

MessageHeader parse_message_header(std::span<const std::uint8_t, kMessageHeaderSize> bytes) {
    MessageHeader header;
    bool known = false;
    for (const auto& name : kTypeNames) {
        // Only three bytes are compared, so the table's terminating zeros play no part; the first
        // matching entry wins.
        if (std::memcmp(bytes.data(), name.text, 3) == 0) {
            header.type = name.type;
            known = true;
            break;
        }
    }
    if (!known) {
        throw OpcUaError(status::BadTcpMessageTypeInvalid,
                         "Unknown message type '" + printable(bytes.first(3)) + "' from the server");
    }
    header.chunk_type = static_cast<char>(bytes[3]);
    const bool chunked =
        header.type == MessageType::Message || header.type == MessageType::Open || header.type == MessageType::Close;
    // The rules for the fourth byte: 'F' is accepted for every type, 'C' only for MSG, OPN and
    // CLO, and 'A' only for MSG, so "HELC" and "OPNA" both throw.
    const bool valid_chunk = header.chunk_type == 'F' || (chunked && header.chunk_type == 'C') ||
                             (header.type == MessageType::Message && header.chunk_type == 'A');
    if (!valid_chunk) {
        throw OpcUaError(status::BadTcpMessageTypeInvalid,
                         "Invalid chunk type '" + printable(bytes.subspan(3, 1)) + "' for a " +
                             std::string(message_type_text(header.type)) + " message");
    }
    // The size is copied byte for byte into the integer and is not compared with any limit here.
    std::memcpy(&header.size, bytes.data() + 4, 4);
    return header;
}

// Three letters, then the chunk character, then the 4-byte size, in that order; this puts the size
// at offset 4, where encode_hello and encode_error_message patch it.
void write_message_header(std::vector<std::uint8_t>& out, MessageType type, char chunk_type, std::uint32_t size) {
    const std::string_view text = message_type_text(type);
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(static_cast<std::uint8_t>(chunk_type));
    BinaryWriter(out).write(size);
}

std::vector<std::uint8_t> encode_hello(const TransportLimits& ours, std::string_view endpoint_url) {
    std::vector<std::uint8_t> out;
    // The size is 0 for now because the encoded length of the endpoint URL is not yet known.
    write_message_header(out, MessageType::Hello, 'F', 0);
    BinaryWriter w(out);
    w.write(kClientProtocolVersion);
    w.write(ours.receive_buffer_size);
    w.write(ours.send_buffer_size);
    w.write(ours.max_message_size);
    w.write(ours.max_chunk_count);
    encode(w, String{std::string(endpoint_url)});
    // The total length, header included, goes to offset 4: with a 20-character URL that is 8
    // header + 4 version + 16 for the four limits + 4 string length + 20 = 52.
    w.patch_int32(4, static_cast<std::int32_t>(out.size()));
    return out;
}

AcknowledgeMessage decode_acknowledge(std::span<const std::uint8_t> body) {
    BinaryReader r(body, kSmallMessageLimits);
    AcknowledgeMessage ack;
    // The five fields are read in the order encode_acknowledge writes them, under the tight
    // small-message limits.
    ack.protocol_version = r.read<std::uint32_t>();
    ack.limits.receive_buffer_size = r.read<std::uint32_t>();
    ack.limits.send_buffer_size = r.read<std::uint32_t>();
    ack.limits.max_message_size = r.read<std::uint32_t>();
    ack.limits.max_chunk_count = r.read<std::uint32_t>();
    finish_decoding(r, "Acknowledge message");
    return ack;
}

ErrorMessage decode_error_message(std::span<const std::uint8_t> body) {
    BinaryReader r(body, kSmallMessageLimits);
    ErrorMessage error;
    error.error = StatusCode(r.read<std::uint32_t>());
    String reason;
    decode(r, reason);
    finish_decoding(r, "Error message");
    // A null reason String becomes empty text.
    error.reason = reason.value_or("");
    return error;
}

std::vector<std::uint8_t> encode_acknowledge(const AcknowledgeMessage& ack) {
    std::vector<std::uint8_t> out;
    // 28 is the 8-byte header plus five 4-byte fields, so this size needs no patching.
    write_message_header(out, MessageType::Acknowledge, 'F', 28);
    BinaryWriter w(out);
    w.write(ack.protocol_version);
    w.write(ack.limits.receive_buffer_size);
    w.write(ack.limits.send_buffer_size);
    w.write(ack.limits.max_message_size);
    w.write(ack.limits.max_chunk_count);
    return out;
}

std::vector<std::uint8_t> encode_error_message(const ErrorMessage& error) {
    std::vector<std::uint8_t> out;
    write_message_header(out, MessageType::Error, 'F', 0);
    BinaryWriter w(out);
    w.write(error.error.value);
    encode(w, String{error.reason});
    // As with Hello, the size is patched once the reason text has been written.
    w.patch_int32(4, static_cast<std::int32_t>(out.size()));
    return out;
}

NegotiatedLimits negotiate_limits(const TransportLimits& ours, const AcknowledgeMessage& ack) {
    // A server version above ours is refused; a lower or equal version is accepted as it is.
    if (ack.protocol_version > kClientProtocolVersion) {
        throw OpcUaError(status::BadProtocolVersionUnsupported,
                         "Server returned protocol_version " + std::to_string(ack.protocol_version) +
                             ", higher than client's " + std::to_string(kClientProtocolVersion));
    }
    // Either server buffer below 8192 bytes is refused, even though only its receive buffer size
    // goes into the result.
    if (ack.limits.send_buffer_size < kMinChunkSize || ack.limits.receive_buffer_size < kMinChunkSize) {
        throw OpcUaError(status::BadTcpInternalError,
                         "ACK buffer sizes (send=" + std::to_string(ack.limits.send_buffer_size) +
                             ", recv=" + std::to_string(ack.limits.receive_buffer_size) +
                             ") below minimum chunk size " + std::to_string(kMinChunkSize));
    }
    NegotiatedLimits limits;
    limits.receive = ours;
    // We never send chunks larger than the server can receive: with our send buffer 65536 and its
    // receive buffer 8192, chunks are 8192.
    limits.send_chunk_size = std::min(ours.send_buffer_size, ack.limits.receive_buffer_size);
    // A 0 from the server passes through and keeps meaning no limit.
    limits.send_max_message_size = ack.limits.max_message_size;
    limits.send_max_chunk_count = ack.limits.max_chunk_count;
    return limits;
}

}  // namespace qm::opcua
