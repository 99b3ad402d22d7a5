#pragma once

// RSA signatures and encryption with SHA-2 / SHA-1 on OpenSSL EVP keys. Failures throw
// OpcUaError(BadSecurityChecksFailed) with OpenSSL's error text.

#include "opcua/crypto/algorithms.hpp"
#include "opcua/crypto/bytes.hpp"

#include <openssl/evp.h>

#include <cstddef>

namespace qm::opcua::crypto {

// The modulus length in bytes: the size of a signature and of one encrypted block.
std::size_t rsa_key_bytes(EVP_PKEY* key);

Bytes rsa_sign(EVP_PKEY* private_key, RsaSignature algorithm, ByteView data);
bool rsa_verify(EVP_PKEY* public_key, RsaSignature algorithm, ByteView data, ByteView signature);

// How many plaintext bytes one encrypted block carries (the modulus length less the OAEP overhead).
std::size_t rsa_plain_block_size(EVP_PKEY* key, RsaEncryption algorithm);
// Encrypts block by block: the plaintext is cut into rsa_plain_block_size pieces (the last may be shorter),
// each giving one block of rsa_key_bytes.
Bytes rsa_encrypt(EVP_PKEY* public_key, RsaEncryption algorithm, ByteView plaintext);
// The reverse; the ciphertext must be a whole number of blocks.
Bytes rsa_decrypt(EVP_PKEY* private_key, RsaEncryption algorithm, ByteView ciphertext);

}  // namespace qm::opcua::crypto
