#pragma once

#include <cstddef>
#include <cstdint>

namespace qm::opcua {

// Bounds the decoder applies to bytes from a peer. Every length is also checked against the bytes left.
struct DecodeLimits {
  std::uint32_t max_depth = 100;                    // nesting of Variant, DataValue, DiagnosticInfo, ExtensionObject
  std::uint32_t max_array_length = 1u << 20;        // elements in one array
  std::uint32_t max_string_bytes = 16u << 20;       // bytes in one String, ByteString, XmlElement or body
  std::size_t max_message_size = 64u << 20;         // bytes in one decoded message
};

}  // namespace qm::opcua
