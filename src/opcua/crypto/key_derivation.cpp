/*
 * Expands a secret and seed into any number of key bytes, one 32-byte HMAC-SHA256 block at a time.
 */
#include "opcua/crypto/key_derivation.hpp"

#include "opcua/crypto/symmetric.hpp"

#include <algorithm>

namespace qm::opcua::crypto {

Bytes p_sha256(ByteView secret, ByteView seed, std::size_t length) {
    Bytes out;
    out.reserve(length + kHmacSha256Size);
    Bytes a = hmac_sha256(secret, seed);
    Bytes input;
    while (out.size() < length) {
        input.assign(a.begin(), a.end());
        input.insert(input.end(), seed.begin(), seed.end());
        const Bytes block = hmac_sha256(secret, input);
        out.insert(out.end(), block.begin(), block.end());
        a = hmac_sha256(secret, a);
    }
    // Whole blocks are produced, so the surplus is cut: for 40 bytes, two blocks give 64 and 24
    // are dropped.
    out.resize(length);
    return out;
}

}  // namespace qm::opcua::crypto
