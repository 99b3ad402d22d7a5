/*
 * Turns a client's security settings into the ChannelSecurity object that the channel core uses to
 * protect chunks, with OpenSSL doing the cryptography. make_channel_security checks the policy,
 * the mode and the certificates, in that order. It then returns nullptr for policy None in mode
 * None, or builds OpenSslChannelSecurity, whose constructor checks that the keys fit the policy.
 * OpenSecureChannel chunks use the asymmetric methods, which pair RSA with the client's private
 * key and the server's public key. Later messages use the symmetric methods, with the HMAC-SHA256
 * and AES-CBC keys that derive_keys makes from the two nonces. Every method is const, so an
 * instance does not change once built.
 */
#include "opcua/channel_security.hpp"

#include "opcua/crypto/certificate_key.hpp"
#include "opcua/crypto/digest_random.hpp"
#include "opcua/crypto/key_derivation.hpp"
#include "opcua/crypto/rsa.hpp"
#include "opcua/crypto/symmetric.hpp"
#include "opcua/endpoint_choice.hpp"
#include "opcua/error.hpp"
#include "opcua/generated/status_codes.hpp"
#include "opcua/security_policy.hpp"

#include <algorithm>

namespace qm::opcua {
namespace {

using crypto::Bytes;
using crypto::ByteView;

// Keys over 2048 bits need a second byte for the padding size.
constexpr std::size_t kOneBytePaddingKeyBytes = 256;

// Cuts the derived material into the signing key, the encrypting key and the IV, in that order.
// The material must be at least signing plus encrypting key length plus one AES block long, which
// derive_keys ensures. For example, 32-byte signing and encrypting keys give bytes 0 to 32, 32 to
// 64 and 64 to 80.
SymmetricKeys split_keys(const Bytes& material, const ChannelAlgorithms& algorithms) {
    const auto at = [&](std::size_t offset, std::size_t length) {
        return Bytes(material.begin() + static_cast<std::ptrdiff_t>(offset),
                     material.begin() + static_cast<std::ptrdiff_t>(offset + length));
    };
    return {at(0, algorithms.signing_key_length), at(algorithms.signing_key_length, algorithms.encrypting_key_length),
            at(algorithms.signing_key_length + algorithms.encrypting_key_length, crypto::kAesBlockSize)};
}

class OpenSslChannelSecurity final : public ChannelSecurity {
public:
    // The two SHA-1 thumbprints of the DER certificates are computed once here, so incoming
    // headers are compared against stored bytes.
    OpenSslChannelSecurity(const SecurityPolicyInfo& policy, const ChannelSecuritySettings& settings)
        : uri_(policy.uri),
          algorithms_(*policy.channel),
          encrypt_messages_(settings.mode == MessageSecurityMode::SignAndEncrypt),
          own_certificate_(settings.own_certificate),
          own_key_(settings.own_private_key),
          server_certificate_(settings.server_certificate),
          server_key_(crypto::public_key_of_certificate(server_certificate_)),
          server_thumbprint_(crypto::sha1(server_certificate_)),
          own_thumbprint_(crypto::sha1(own_certificate_)) {
        // The own certificate must carry the public half of the own key.
        const crypto::PkeyPtr own_public = crypto::public_key_of_certificate(own_certificate_);
        // EVP_PKEY_eq gives 1 only for matching keys; 0 and the negative results for mismatched
        // types or comparisons it cannot make all count as a wrong key.
        if (EVP_PKEY_eq(own_public.get(), own_key_.get()) != 1) {
            throw OpcUaError(status::BadCertificateInvalid,
                             "The private key does not belong to the client certificate");
        }
        // Both the client's and the server's key must pass, so a policy mismatch fails here rather
        // than when the first chunk is built.
        check_key_size(own_key_.get(), "client");
        check_key_size(server_key_.get(), "server");
    }

    std::string_view policy_uri() const override { return uri_; }
    std::size_t nonce_length() const override { return algorithms_.nonce_length; }
    Bytes create_nonce() const override { return crypto::random_bytes(algorithms_.nonce_length); }

    // The material length equals what split_keys reads. The client's keys take the server nonce
    // first and the client nonce second, and the server's keys the reverse, so the two directions
    // differ while both depend on both nonces.
    TokenKeys derive_keys(ByteView client_nonce, ByteView server_nonce) const override {
        const std::size_t length =
            algorithms_.signing_key_length + algorithms_.encrypting_key_length + crypto::kAesBlockSize;
        return {split_keys(crypto::p_sha256(server_nonce, client_nonce, length), algorithms_),
                split_keys(crypto::p_sha256(client_nonce, server_nonce, length), algorithms_)};
    }

    ByteView own_certificate() const override { return own_certificate_; }
    Bytes server_certificate_thumbprint() const override { return server_thumbprint_; }

    // leaf_certificate takes the sender's own certificate out of what may be a chain, and the
    // server's certificate must match it byte for byte. The four-iterator std::equal also fails on
    // differing lengths, so an empty or truncated thumbprint is rejected.
    void check_asymmetric_header(ByteView sender_certificate, ByteView receiver_thumbprint) const override {
        const ByteView leaf = crypto::leaf_certificate(sender_certificate);
        if (!std::equal(leaf.begin(), leaf.end(), server_certificate_.begin(), server_certificate_.end())) {
            throw OpcUaError(status::BadSecurityChecksFailed,
                             "The server answered with a certificate other than the one it was asked with");
        }
        if (!std::equal(receiver_thumbprint.begin(), receiver_thumbprint.end(), own_thumbprint_.begin(),
                        own_thumbprint_.end())) {
            throw OpcUaError(status::BadSecurityChecksFailed,
                             "The server encrypted its answer for a certificate other than the client's");
        }
    }

    // Sent OPN chunks are encrypted to the server's public key and signed with the client's
    // private key. Their cipher block therefore has the server key's size and their signature the
    // client key's size; receiving swaps the two keys.
    ChunkProtection asymmetric_sending() const override {
        return asymmetric_protection(server_key_.get(), own_key_.get());
    }
    ChunkProtection asymmetric_receiving() const override {
        return asymmetric_protection(own_key_.get(), server_key_.get());
    }
    Bytes asymmetric_sign(ByteView data) const override {
        return crypto::rsa_sign(own_key_.get(), algorithms_.asymmetric_signature, data);
    }
    bool asymmetric_verify(ByteView data, ByteView signature) const override {
        return crypto::rsa_verify(server_key_.get(), algorithms_.asymmetric_signature, data, signature);
    }
    Bytes asymmetric_encrypt(ByteView plaintext) const override {
        return crypto::rsa_encrypt(server_key_.get(), algorithms_.asymmetric_encryption, plaintext);
    }
    Bytes asymmetric_decrypt(ByteView ciphertext) const override {
        return crypto::rsa_decrypt(own_key_.get(), algorithms_.asymmetric_encryption, ciphertext);
    }

    // In mode Sign a chunk only gains a 32-byte HMAC-SHA256 signature and the block sizes keep
    // their default of 1. SignAndEncrypt adds AES blocks, whose plain and cipher sizes are equal.
    ChunkProtection symmetric() const override {
        ChunkProtection protection;
        protection.signature_size = crypto::kHmacSha256Size;
        if (encrypt_messages_) {
            protection.encrypted = true;
            protection.plain_block_size = crypto::kAesBlockSize;
            protection.cipher_block_size = crypto::kAesBlockSize;
        }
        return protection;
    }
    Bytes symmetric_sign(const SymmetricKeys& keys, ByteView data) const override {
        return crypto::hmac_sha256(keys.signing_key, data);
    }
    bool symmetric_verify(const SymmetricKeys& keys, ByteView data, ByteView signature) const override {
        return crypto::hmac_sha256_matches(keys.signing_key, data, signature);
    }
    // Every chunk under a token is encrypted with that direction's IV, the one split_keys cut from
    // the derived material.
    Bytes symmetric_encrypt(const SymmetricKeys& keys, ByteView plaintext) const override {
        return crypto::aes_cbc_encrypt(keys.encrypting_key, keys.initialization_vector, plaintext);
    }
    Bytes symmetric_decrypt(const SymmetricKeys& keys, ByteView ciphertext) const override {
        return crypto::aes_cbc_decrypt(keys.encrypting_key, keys.initialization_vector, ciphertext);
    }

private:
    // Rejects any key that is not RSA, whatever its size, and any RSA key outside the policy's bit
    // range. For example, a policy allowing 2048 to 4096 bits refuses a 1024-bit key, and the
    // message names the actual size and the range.
    void check_key_size(EVP_PKEY* key, const char* whose) const {
        const auto bits = static_cast<std::uint32_t>(EVP_PKEY_get_bits(key));
        if (EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA || bits < algorithms_.min_rsa_key_bits ||
            bits > algorithms_.max_rsa_key_bits) {
            throw OpcUaError(status::BadCertificatePolicyCheckFailed,
                             std::string("The ") + whose + " key (" + std::to_string(bits) +
                                 " bits) is no RSA key of " + std::to_string(algorithms_.min_rsa_key_bits) + " to " +
                                 std::to_string(algorithms_.max_rsa_key_bits) + " bits as security policy " +
                                 std::string(uri_) + " requires");
        }
    }

    // The plain block size depends on the RSA padding scheme, while the cipher block is the
    // modulus length in bytes. A 4096-bit key gives 512-byte blocks, which is over 256, so the
    // padding size needs a second byte. A 2048-bit key gives exactly 256 and keeps one byte.
    ChunkProtection asymmetric_protection(EVP_PKEY* encrypting_key, EVP_PKEY* signing_key) const {
        ChunkProtection protection;
        protection.encrypted = true;
        protection.plain_block_size = crypto::rsa_plain_block_size(encrypting_key, algorithms_.asymmetric_encryption);
        protection.cipher_block_size = crypto::rsa_key_bytes(encrypting_key);
        protection.signature_size = crypto::rsa_key_bytes(signing_key);
        protection.extra_padding_byte = protection.cipher_block_size > kOneBytePaddingKeyBytes;
        return protection;
    }

    std::string_view uri_;
    ChannelAlgorithms algorithms_;
    bool encrypt_messages_;
    Bytes own_certificate_;
    crypto::SharedPkey own_key_;
    Bytes server_certificate_;
    crypto::PkeyPtr server_key_;
    Bytes server_thumbprint_;
    Bytes own_thumbprint_;
};

}  // namespace

// Policy None in mode None returns nullptr before anything else, so it needs no certificates. An
// unknown URI, or a known policy without channel algorithms, is rejected as a policy. Policy None
// with a signing mode, or a secured policy with any mode but Sign or SignAndEncrypt, is rejected
// as a mode.
std::shared_ptr<const ChannelSecurity> make_channel_security(const ChannelSecuritySettings& settings) {
    const SecurityPolicyInfo* policy = find_security_policy(settings.policy_uri);
    const bool none = policy && policy->uri == kSecurityPolicyNoneUri;
    const bool secured_mode =
        settings.mode == MessageSecurityMode::Sign || settings.mode == MessageSecurityMode::SignAndEncrypt;
    if (none && settings.mode == MessageSecurityMode::None) return nullptr;
    if (!policy || (!none && !policy->channel)) {
        throw OpcUaError(status::BadSecurityPolicyRejected,
                         "Security policy '" + settings.policy_uri + "' is not supported for secure channels");
    }
    if (none || !secured_mode) {
        throw OpcUaError(status::BadSecurityModeRejected, "Security mode " + security_mode_text(settings.mode) +
                                                              " does not go with security policy '" +
                                                              settings.policy_uri + "'");
    }
    // These checks only catch absent inputs. Whether the key matches the certificate, and whether
    // both keys have the right size, is left to the constructor.
    if (settings.own_certificate.empty() || !settings.own_private_key) {
        throw OpcUaError(status::BadCertificateInvalid, "Security policy '" + settings.policy_uri +
                                                            "' needs the client's certificate and private key");
    }
    if (settings.server_certificate.empty()) {
        throw OpcUaError(status::BadCertificateInvalid,
                         "Security policy '" + settings.policy_uri + "' needs the server's certificate");
    }
    return std::make_shared<OpenSslChannelSecurity>(*policy, settings);
}

}  // namespace qm::opcua
