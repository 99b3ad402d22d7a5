#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

namespace qm::opcua {

// The largest message the client accepts, both as the transport reassembles it and as the decoder reads it.
inline constexpr std::uint32_t kDefaultMaxMessageSize = 16u << 20;

// Bounds the decoder applies to bytes from a peer. Every length is also checked against the bytes left.
struct DecodeLimits {
    std::uint32_t max_depth = 100;               // nesting of Variant, DataValue, DiagnosticInfo, ExtensionObject
    std::uint32_t max_array_length = 1u << 20;   // elements in one array
    std::uint32_t max_string_bytes = 16u << 20;  // bytes in one String, ByteString, XmlElement or body
    std::size_t max_message_size = kDefaultMaxMessageSize;  // bytes in one decoded message
    // Memory the decoded values of one message may take: the base plus so much per byte of the message.
    // A byte on the wire can become a much larger object (an empty DataValue is one byte), so the lengths
    // alone do not bound memory; this does, while letting large replies of real values decode.
    std::size_t decoded_bytes_base = 16u << 20;
    std::size_t decoded_bytes_per_input_byte = 16;

    // The budget for a message of input_size bytes; saturates rather than overflowing.
    constexpr std::size_t decoded_bytes_budget(std::size_t input_size) const {
        constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
        if (input_size != 0 && decoded_bytes_per_input_byte > kMax / input_size) return kMax;
        const std::size_t per_input = decoded_bytes_per_input_byte * input_size;
        return per_input > kMax - decoded_bytes_base ? kMax : decoded_bytes_base + per_input;
    }
};

}  // namespace qm::opcua
