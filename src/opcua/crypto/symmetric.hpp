#pragma once

// Symmetric primitives of the secure channel: HMAC-SHA256 and AES-CBC without padding. Failures throw
// OpcUaError(BadSecurityChecksFailed).

#include "opcua/crypto/bytes.hpp"

#include <cstddef>

namespace qm::opcua::crypto {

inline constexpr std::size_t kAesBlockSize = 16;
inline constexpr std::size_t kHmacSha256Size = 32;

Bytes hmac_sha256(ByteView key, ByteView data);
// Compares in constant time.
bool hmac_sha256_matches(ByteView key, ByteView data, ByteView mac);

// AES-128-CBC or AES-256-CBC by the key's length (16 or 32 bytes). The data must be a whole number of
// blocks; nothing is added or removed.
Bytes aes_cbc_encrypt(ByteView key, ByteView iv, ByteView plaintext);
Bytes aes_cbc_decrypt(ByteView key, ByteView iv, ByteView ciphertext);

}  // namespace qm::opcua::crypto
