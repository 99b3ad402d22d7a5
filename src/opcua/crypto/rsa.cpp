/*
 * Wraps OpenSSL's EVP interface for RSA signatures over SHA-256 (PKCS#1 v1.5 or PSS) and OAEP
 * encryption with SHA-1 or SHA-256. Signing and verifying share the padding set-up. Encrypting and
 * decrypting share a context builder that picks OAEP and its digest, then walk the data in
 * key-sized blocks. Each OpenSSL failure goes through fail, which throws BadSecurityChecksFailed
 * with the queued error text and so empties the queue.
 */
#include "opcua/crypto/rsa.hpp"

#include "opcua/crypto/openssl_handles.hpp"
#include "opcua/error.hpp"
#include "opcua/generated/status_codes.hpp"

#include <openssl/rsa.h>

#include <string>

namespace qm::opcua::crypto {
namespace {

[[noreturn]] void fail(const std::string& what) {
    throw OpcUaError(status::BadSecurityChecksFailed, what + ": " + take_openssl_errors());
}

// PSS uses a salt as long as the digest and MGF1 with SHA-256, the same hash the sign and verify
// set-up gives for the message.
void set_signature_padding(EVP_PKEY_CTX* context, RsaSignature algorithm) {
    if (algorithm == RsaSignature::Pkcs1v15Sha256) {
        if (EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_PADDING) <= 0) fail("RSA padding");
        return;
    }
    if (EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_PSS_PADDING) <= 0 ||
        EVP_PKEY_CTX_set_rsa_pss_saltlen(context, RSA_PSS_SALTLEN_DIGEST) <= 0 ||
        EVP_PKEY_CTX_set_rsa_mgf1_md(context, EVP_sha256()) <= 0) {
        fail("RSA-PSS parameters");
    }
}

// The encrypt flag picks which operation the context is initialised for; the OAEP label digest and
// the MGF1 digest are set to the same hash.
PkeyContextPtr encryption_context(EVP_PKEY* key, RsaEncryption algorithm, bool encrypt) {
    PkeyContextPtr context(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
    if (!context) fail("RSA context");
    if ((encrypt ? EVP_PKEY_encrypt_init(context.get()) : EVP_PKEY_decrypt_init(context.get())) <= 0 ||
        EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_OAEP_PADDING) <= 0) {
        fail("RSA-OAEP set-up");
    }
    const EVP_MD* digest = algorithm == RsaEncryption::OaepSha1 ? EVP_sha1() : EVP_sha256();
    if (EVP_PKEY_CTX_set_rsa_oaep_md(context.get(), digest) <= 0 ||
        EVP_PKEY_CTX_set_rsa_mgf1_md(context.get(), digest) <= 0) {
        fail("RSA-OAEP digest");
    }
    return context;
}

}  // namespace

std::size_t rsa_key_bytes(EVP_PKEY* key) { return static_cast<std::size_t>(EVP_PKEY_get_size(key)); }

Bytes rsa_sign(EVP_PKEY* private_key, RsaSignature algorithm, ByteView data) {
    DigestContextPtr digest(EVP_MD_CTX_new());
    EVP_PKEY_CTX* context = nullptr;  // owned by the digest context
    if (!digest || EVP_DigestSignInit(digest.get(), &context, EVP_sha256(), nullptr, private_key) <= 0) {
        fail("RSA signing set-up");
    }
    set_signature_padding(context, algorithm);
    // The first call, with a null buffer, only asks for the maximum signature size; the second
    // signs, and length then holds the actual size.
    std::size_t length = 0;
    if (EVP_DigestSign(digest.get(), nullptr, &length, data.data(), data.size()) <= 0) fail("RSA signing");
    Bytes signature(length);
    if (EVP_DigestSign(digest.get(), signature.data(), &length, data.data(), data.size()) <= 0) fail("RSA signing");
    signature.resize(length);
    return signature;
}

bool rsa_verify(EVP_PKEY* public_key, RsaSignature algorithm, ByteView data, ByteView signature) {
    DigestContextPtr digest(EVP_MD_CTX_new());
    EVP_PKEY_CTX* context = nullptr;
    if (!digest || EVP_DigestVerifyInit(digest.get(), &context, EVP_sha256(), nullptr, public_key) <= 0) {
        fail("RSA verification set-up");
    }
    set_signature_padding(context, algorithm);
    // Only 1 counts as a match; 0 for a mismatch and negative values for a malformed signature
    // both give false rather than throwing.
    const bool valid =
        EVP_DigestVerify(digest.get(), signature.data(), signature.size(), data.data(), data.size()) == 1;
    take_openssl_errors();  // a mismatch leaves errors queued that concern nobody else
    return valid;
}

std::size_t rsa_plain_block_size(EVP_PKEY* key, RsaEncryption algorithm) {
    // OAEP takes two digests and two bytes from each block.
    const std::size_t overhead = algorithm == RsaEncryption::OaepSha1 ? 2 * 20 + 2 : 2 * 32 + 2;
    // For a 2048-bit key of 256 bytes this leaves 256 - 42 = 214 plaintext bytes with SHA-1 and
    // 256 - 66 = 190 with SHA-256.
    return rsa_key_bytes(key) - overhead;
}

Bytes rsa_encrypt(EVP_PKEY* public_key, RsaEncryption algorithm, ByteView plaintext) {
    const PkeyContextPtr context = encryption_context(public_key, algorithm, true);
    const std::size_t plain_block = rsa_plain_block_size(public_key, algorithm);
    const std::size_t cipher_block = rsa_key_bytes(public_key);
    Bytes out;
    // One cipher block per started plaintext piece: 300 bytes in 214-byte pieces make 2 blocks,
    // 512 bytes for a 256-byte key. Empty plaintext gives empty output.
    out.reserve((plaintext.size() + plain_block - 1) / plain_block * cipher_block);
    for (std::size_t offset = 0; offset < plaintext.size(); offset += plain_block) {
        const ByteView block = plaintext.subspan(offset, std::min(plain_block, plaintext.size() - offset));
        const std::size_t start = out.size();
        out.resize(start + cipher_block);
        std::size_t length = cipher_block;
        // Each block must come out exactly the modulus length, so the result stays a whole number
        // of blocks that rsa_decrypt can split again.
        if (EVP_PKEY_encrypt(context.get(), out.data() + start, &length, block.data(), block.size()) <= 0 ||
            length != cipher_block) {
            fail("RSA encryption");
        }
    }
    return out;
}

Bytes rsa_decrypt(EVP_PKEY* private_key, RsaEncryption algorithm, ByteView ciphertext) {
    const std::size_t cipher_block = rsa_key_bytes(private_key);
    // Checked before any OpenSSL call, so cut-off input fails with a size message rather than an
    // OpenSSL error.
    if (ciphertext.size() % cipher_block != 0) {
        throw OpcUaError(status::BadSecurityChecksFailed, "Encrypted data of " + std::to_string(ciphertext.size()) +
                                                              " bytes is not a whole number of " +
                                                              std::to_string(cipher_block) + "-byte blocks");
    }
    const PkeyContextPtr context = encryption_context(private_key, algorithm, false);
    Bytes out;
    out.reserve(ciphertext.size());
    for (std::size_t offset = 0; offset < ciphertext.size(); offset += cipher_block) {
        const std::size_t start = out.size();
        out.resize(start + cipher_block);
        std::size_t length = cipher_block;
        if (EVP_PKEY_decrypt(context.get(), out.data() + start, &length, ciphertext.data() + offset, cipher_block) <=
            0) {
            fail("RSA decryption");
        }
        // A block decrypts to fewer bytes than its size, so the output is shrunk to the reported
        // length before the next block is appended.
        out.resize(start + length);
    }
    return out;
}

}  // namespace qm::opcua::crypto
