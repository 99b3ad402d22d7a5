#pragma once

// The pseudo-random function P_SHA256 that turns the two nonces of a channel token into its keys.

#include "opcua/crypto/bytes.hpp"

#include <cstddef>

namespace qm::opcua::crypto {

// The first `length` bytes of P_SHA256(secret, seed): A(0) = seed, A(i) = HMAC(secret, A(i-1)), output
// HMAC(secret, A(1) + seed) + HMAC(secret, A(2) + seed) + ...
Bytes p_sha256(ByteView secret, ByteView seed, std::size_t length);

}  // namespace qm::opcua::crypto
