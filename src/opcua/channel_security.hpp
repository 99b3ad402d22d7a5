#pragma once

// The security seam of the secure channel: everything the sans-I/O channel core needs to sign, encrypt,
// verify and decrypt chunks, behind one interface. make_channel_security builds the OpenSSL implementation
// from a policy's row of algorithms (security_policy.hpp); tests may put in their own.

#include "opcua/crypto/bytes.hpp"
#include "opcua/crypto/openssl_handles.hpp"
#include "opcua/generated/types.hpp"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace qm::opcua {

inline constexpr std::string_view kSecurityPolicyNoneUri = "http://opcfoundation.org/UA/SecurityPolicy#None";

// What a client brings to a secured channel. Policy None with mode None needs nothing else.
struct ChannelSecuritySettings {
    std::string policy_uri{kSecurityPolicyNoneUri};
    MessageSecurityMode mode = MessageSecurityMode::None;
    crypto::Bytes own_certificate;  // DER
    crypto::SharedPkey own_private_key;
    crypto::Bytes server_certificate;  // DER, as the server's endpoint description gives it
};

// The keys of one direction of a token.
struct SymmetricKeys {
    crypto::Bytes signing_key;
    crypto::Bytes encrypting_key;
    crypto::Bytes initialization_vector;
};

// The keys of one security token: the client's protect what the client sends, the server's what it receives.
struct TokenKeys {
    SymmetricKeys client;
    SymmetricKeys server;
};

// How the chunks of one direction are protected.
struct ChunkProtection {
    bool encrypted = false;
    std::size_t plain_block_size = 1;   // plaintext bytes per encrypted block
    std::size_t cipher_block_size = 1;  // bytes of one encrypted block
    std::size_t signature_size = 0;
    bool extra_padding_byte = false;  // the encryption key is longer than 2048 bits
};

class ChannelSecurity {
public:
    virtual ~ChannelSecurity() = default;

    virtual std::string_view policy_uri() const = 0;
    virtual std::size_t nonce_length() const = 0;
    virtual crypto::Bytes create_nonce() const = 0;
    virtual TokenKeys derive_keys(crypto::ByteView client_nonce, crypto::ByteView server_nonce) const = 0;

    // OpenSecureChannel, signed with the client's private key and encrypted to the server's public key (in
    // both modes).
    virtual crypto::ByteView own_certificate() const = 0;
    virtual crypto::Bytes server_certificate_thumbprint() const = 0;
    // Throws OpcUaError when the sender certificate or receiver thumbprint of a received OpenSecureChannel
    // chunk is not the server's and ours.
    virtual void check_asymmetric_header(crypto::ByteView sender_certificate,
                                         crypto::ByteView receiver_thumbprint) const = 0;
    virtual ChunkProtection asymmetric_sending() const = 0;
    virtual ChunkProtection asymmetric_receiving() const = 0;
    virtual crypto::Bytes asymmetric_sign(crypto::ByteView data) const = 0;
    virtual bool asymmetric_verify(crypto::ByteView data, crypto::ByteView signature) const = 0;
    virtual crypto::Bytes asymmetric_encrypt(crypto::ByteView plaintext) const = 0;
    // Throws OpcUaError(BadSecurityChecksFailed) when the data does not decrypt.
    virtual crypto::Bytes asymmetric_decrypt(crypto::ByteView ciphertext) const = 0;

    // Messages under a token: signed, and encrypted in mode SignAndEncrypt; the same in both directions.
    virtual ChunkProtection symmetric() const = 0;
    virtual crypto::Bytes symmetric_sign(const SymmetricKeys& keys, crypto::ByteView data) const = 0;
    virtual bool symmetric_verify(const SymmetricKeys& keys, crypto::ByteView data,
                                  crypto::ByteView signature) const = 0;
    virtual crypto::Bytes symmetric_encrypt(const SymmetricKeys& keys, crypto::ByteView plaintext) const = 0;
    virtual crypto::Bytes symmetric_decrypt(const SymmetricKeys& keys, crypto::ByteView ciphertext) const = 0;
};

// The OpenSSL implementation for the settings' policy and mode, or nullptr for policy None in mode None.
// Throws OpcUaError: BadSecurityPolicyRejected for a policy this client cannot open a channel with,
// BadSecurityModeRejected for a mode that does not go with the policy, BadCertificateInvalid for a
// missing or unreadable certificate or key, and BadCertificatePolicyCheckFailed for an RSA key outside the
// policy's sizes.
std::shared_ptr<const ChannelSecurity> make_channel_security(const ChannelSecuritySettings& settings);

}  // namespace qm::opcua
