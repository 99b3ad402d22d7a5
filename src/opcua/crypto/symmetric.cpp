/*
 * HMAC-SHA256 and unpadded AES-CBC on OpenSSL. Encryption and decryption share one helper that
 * checks block alignment, picks the cipher from the key length and runs a single update over the
 * whole input.
 */
#include "opcua/crypto/symmetric.hpp"

#include "opcua/crypto/openssl_handles.hpp"
#include "opcua/error.hpp"
#include "opcua/generated/status_codes.hpp"

#include <openssl/crypto.h>
#include <openssl/hmac.h>

#include <string>

namespace qm::opcua::crypto {
namespace {

[[noreturn]] void fail_cipher(const std::string& what) {
    throw OpcUaError(status::BadSecurityChecksFailed, what + ": " + take_openssl_errors());
}

const EVP_CIPHER* aes_cbc_for(ByteView key) {
    if (key.size() == 16) return EVP_aes_128_cbc();
    if (key.size() == 32) return EVP_aes_256_cbc();
    throw OpcUaError(status::BadSecurityChecksFailed,
                     "No AES-CBC cipher for a key of " + std::to_string(key.size()) + " bytes");
}

Bytes aes_cbc(ByteView key, ByteView iv, ByteView input, bool encrypt) {
    // The IV must be one 16-byte block and the data whole blocks, because padding is turned off
    // below and a partial block could not be processed.
    if (iv.size() != kAesBlockSize || input.size() % kAesBlockSize != 0) {
        throw OpcUaError(status::BadSecurityChecksFailed,
                         "AES-CBC data of " + std::to_string(input.size()) + " bytes is not a whole number of blocks");
    }
    CipherContextPtr context(EVP_CIPHER_CTX_new());
    if (!context ||
        EVP_CipherInit_ex(context.get(), aes_cbc_for(key), nullptr, key.data(), iv.data(), encrypt ? 1 : 0) != 1 ||
        EVP_CIPHER_CTX_set_padding(context.get(), 0) != 1) {
        fail_cipher("AES-CBC set-up");
    }
    Bytes out(input.size());
    int length = 0;
    // No final call is made: with padding off and aligned input, the update writes every byte, so
    // out is full. Empty input skips the update and returns empty.
    if (!input.empty() &&
        EVP_CipherUpdate(context.get(), out.data(), &length, input.data(), static_cast<int>(input.size())) != 1) {
        fail_cipher("AES-CBC");
    }
    return out;
}

}  // namespace

Bytes hmac_sha256(ByteView key, ByteView data) {
    Bytes mac(kHmacSha256Size);
    unsigned int length = 0;
    if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), data.data(), data.size(), mac.data(), &length)) {
        fail_cipher("HMAC-SHA256");
    }
    return mac;
}

bool hmac_sha256_matches(ByteView key, ByteView data, ByteView mac) {
    const Bytes expected = hmac_sha256(key, data);
    // A MAC of the wrong length fails before comparing; CRYPTO_memcmp takes the same time wherever
    // the bytes differ.
    return mac.size() == expected.size() && CRYPTO_memcmp(mac.data(), expected.data(), mac.size()) == 0;
}

Bytes aes_cbc_encrypt(ByteView key, ByteView iv, ByteView plaintext) { return aes_cbc(key, iv, plaintext, true); }

Bytes aes_cbc_decrypt(ByteView key, ByteView iv, ByteView ciphertext) { return aes_cbc(key, iv, ciphertext, false); }

}  // namespace qm::opcua::crypto
