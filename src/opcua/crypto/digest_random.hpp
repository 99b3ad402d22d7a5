#pragma once

// SHA-1 (certificate thumbprints) and cryptographic random bytes (nonces).

#include "opcua/crypto/bytes.hpp"

#include <cstddef>

namespace qm::opcua::crypto {

inline constexpr std::size_t kSha1Size = 20;

Bytes sha1(ByteView data);
// Throws OpcUaError(BadInternalError) when the random source fails.
Bytes random_bytes(std::size_t count);

}  // namespace qm::opcua::crypto
