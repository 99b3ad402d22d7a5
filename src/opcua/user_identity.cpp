/*
 * Picks the endpoint's user token policy for an identity, then builds the ActivateSession identity
 * token from that choice, the server nonce and the server certificate, so choose_user_token runs
 * first and make_identity_token consumes its result. A user name token carries a password secret:
 * a UInt32 length, the password and the nonce, RSA-OAEP encrypted to the key of the server's leaf
 * certificate. Every path that would send a password without encryption throws OpcUaError instead.
 */
#include "opcua/user_identity.hpp"

#include "opcua/codec.hpp"
#include "opcua/crypto/certificate_key.hpp"
#include "opcua/crypto/rsa.hpp"
#include "opcua/endpoint_choice.hpp"
#include "opcua/error.hpp"
#include "opcua/generated/status_codes.hpp"

namespace qm::opcua {

UserTokenChoice choose_user_token(const EndpointDescription& endpoint, const UserIdentity& identity) {
    // The channel's policy is the fallback for user token policies that name no security policy of
    // their own.
    const std::string channel_policy = string_text(endpoint.security_policy_uri);
    if (identity.is_anonymous()) {
        for (const UserTokenPolicy& policy : endpoint.user_identity_tokens) {
            if (policy.token_type == UserTokenType::Anonymous) {
                // The first anonymous policy wins; an absent policy id becomes an empty string,
                // and no encryption is chosen.
                return {policy.policy_id.value_or(""), UserTokenType::Anonymous, std::nullopt, {}};
            }
        }
        throw OpcUaError(status::BadIdentityTokenInvalid, "The endpoint offers no anonymous user token policy");
    }

    bool any_user_name = false;
    std::string refused;
    for (const UserTokenPolicy& policy : endpoint.user_identity_tokens) {
        if (policy.token_type != UserTokenType::UserName) continue;
        any_user_name = true;
        // An absent or empty token policy URI inherits the channel's, so a None channel makes such
        // a policy send in the clear.
        const std::string token_policy = policy.security_policy_uri && !policy.security_policy_uri->empty()
                                             ? *policy.security_policy_uri
                                             : channel_policy;
        const SecurityPolicyInfo* info = find_security_policy(token_policy);
        // Policies unknown to find_security_policy or without password encryption are skipped, and
        // later user name policies are still tried.
        if (info && info->password_encryption) {
            return {policy.policy_id.value_or(""), UserTokenType::UserName, info->password_encryption,
                    std::string(info->uri)};
        }
        // Only the first refused policy is kept; it decides the error below.
        if (refused.empty()) refused = token_policy;
    }
    if (!any_user_name) {
        throw OpcUaError(status::BadIdentityTokenInvalid, "The endpoint offers no user name token policy");
    }
    // When the first refused policy is None, the error says the password would go unencrypted,
    // even if later policies were refused for other reasons.
    if (is_security_policy_none(refused)) {
        throw OpcUaError(status::BadSecurityPolicyRejected,
                         "The endpoint's user name token policies would send the password unencrypted; it is not sent");
    }
    throw OpcUaError(
        status::BadSecurityPolicyRejected,
        "No user name token policy with a supported password encryption (first offered: '" + refused + "')");
}

std::vector<std::uint8_t> password_secret_plaintext(std::string_view password,
                                                    std::span<const std::uint8_t> server_nonce) {
    std::vector<std::uint8_t> plain;
    // Four bytes of length prefix; a 3-byte password with a 32-byte nonce gives a prefix of 35 and
    // 39 bytes in all.
    plain.reserve(4 + password.size() + server_nonce.size());
    BinaryWriter w(plain);
    // The length counts password and nonce, not the prefix itself.
    w.write(static_cast<std::uint32_t>(password.size() + server_nonce.size()));
    w.write_bytes(std::span(reinterpret_cast<const std::uint8_t*>(password.data()), password.size()));
    w.write_bytes(server_nonce);
    return plain;
}

std::vector<std::uint8_t> encrypt_password_secret(std::string_view password, std::span<const std::uint8_t> server_nonce,
                                                  std::span<const std::uint8_t> server_certificate_der,
                                                  PasswordEncryption encryption) {
    // The key comes from the leaf certificate of the DER data the server sent.
    const crypto::PkeyPtr key = crypto::public_key_of_certificate(crypto::leaf_certificate(server_certificate_der));
    // Only RSA keys are accepted, since both OAEP variants need one.
    if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA) {
        throw OpcUaError(status::BadCertificateInvalid,
                         "The server certificate holds no RSA key to encrypt the password");
    }
    // Any encryption other than RsaOaepSha256 maps to OAEP with SHA-1.
    const crypto::RsaEncryption algorithm = encryption == PasswordEncryption::RsaOaepSha256
                                                ? crypto::RsaEncryption::OaepSha256
                                                : crypto::RsaEncryption::OaepSha1;
    return crypto::rsa_encrypt(key.get(), algorithm, password_secret_plaintext(password, server_nonce));
}

ExtensionObject make_identity_token(const UserIdentity& identity, const UserTokenChoice& choice,
                                    const ByteString& server_nonce, const ByteString& server_certificate) {
    if (identity.is_anonymous()) return make_extension_object(AnonymousIdentityToken{choice.policy_id});
    // Checked again here, so a choice without encryption cannot send a password even if it did not
    // come from choose_user_token.
    if (!choice.password_encryption) {
        throw OpcUaError(status::BadSecurityPolicyRejected, "The password would be sent unencrypted; it is not sent");
    }
    if (!server_certificate || server_certificate->empty()) {
        throw OpcUaError(status::BadCertificateInvalid, "The server sent no certificate to encrypt the password with");
    }
    // A missing nonce becomes empty, and the secret then holds only the length and the password.
    const std::vector<std::uint8_t> nonce = server_nonce.value_or(std::vector<std::uint8_t>{});
    UserNameIdentityToken token;
    token.policy_id = choice.policy_id;
    token.user_name = identity.user_name();
    token.password =
        encrypt_password_secret(identity.password(), nonce, *server_certificate, *choice.password_encryption);
    // The algorithm URI tells the server which padding to decrypt with.
    token.encryption_algorithm = std::string(password_encryption_algorithm_uri(*choice.password_encryption));
    return make_extension_object(std::move(token));
}

}  // namespace qm::opcua
