#pragma once

// The security policies this client knows by URI, what each asks of a user name token's password, and the
// algorithms of the secure channel under each.

#include "opcua/crypto/algorithms.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qm::opcua {

enum class PasswordEncryption { RsaOaepSha1, RsaOaepSha256 };

// How a secure channel signs and encrypts under a policy. Symmetric signatures are HMAC-SHA256, symmetric
// encryption AES-CBC, and the token keys come from P_SHA256.
struct ChannelAlgorithms {
    crypto::RsaSignature asymmetric_signature;
    crypto::RsaEncryption asymmetric_encryption;
    std::size_t signing_key_length;     // of the HMAC-SHA256 key, in bytes
    std::size_t encrypting_key_length;  // of the AES key, in bytes (16: AES-128, 32: AES-256)
    std::size_t nonce_length;           // of the nonces both sides send in OpenSecureChannel
    std::uint32_t min_rsa_key_bits;
    std::uint32_t max_rsa_key_bits;
};

struct SecurityPolicyInfo {
    std::string_view short_name;
    std::string_view uri;
    // How a user name token's password is encrypted under this policy; nothing for None (no encryption)
    // and for policies whose password encryption this client refuses.
    std::optional<PasswordEncryption> password_encryption;
    bool channel_supported;  // whether this client can open a secure channel with it today
    // The channel's algorithms; nothing for None and for policies this client opens no channel with.
    std::optional<ChannelAlgorithms> channel;
};

// The row for a policy URI, or for a short name ("None", "Basic256Sha256"); nullptr when unknown.
const SecurityPolicyInfo* find_security_policy(std::string_view uri_or_short_name);
// The full URI for a short name of a known policy; any other text unchanged.
std::string normalize_security_policy(std::string_view uri_or_short_name);
bool is_security_policy_none(std::string_view uri_or_short_name);

// The URI of the encryption algorithm written into a UserNameIdentityToken.
std::string_view password_encryption_algorithm_uri(PasswordEncryption encryption);

}  // namespace qm::opcua
