#include "opcua/user_identity.hpp"

#include "opcua/codec.hpp"
#include "opcua/endpoint_choice.hpp"
#include "opcua/error.hpp"
#include "opcua/generated/status_codes.hpp"

#include "opcua/crypto/openssl_handles.hpp"

#include <openssl/rsa.h>

namespace qm::opcua {

UserTokenChoice choose_user_token(const EndpointDescription& endpoint, const UserIdentity& identity) {
    const std::string channel_policy = string_text(endpoint.security_policy_uri);
    if (identity.is_anonymous()) {
        for (const UserTokenPolicy& policy : endpoint.user_identity_tokens) {
            if (policy.token_type == UserTokenType::Anonymous) {
                return {policy.policy_id.value_or(""), UserTokenType::Anonymous, std::nullopt};
            }
        }
        throw OpcUaError(status::BadIdentityTokenInvalid, "The endpoint offers no anonymous user token policy");
    }

    bool any_user_name = false;
    std::string refused;
    for (const UserTokenPolicy& policy : endpoint.user_identity_tokens) {
        if (policy.token_type != UserTokenType::UserName) continue;
        any_user_name = true;
        const std::string token_policy = policy.security_policy_uri && !policy.security_policy_uri->empty()
                                             ? *policy.security_policy_uri
                                             : channel_policy;
        const SecurityPolicyInfo* info = find_security_policy(token_policy);
        if (info && info->password_encryption) {
            return {policy.policy_id.value_or(""), UserTokenType::UserName, info->password_encryption};
        }
        if (refused.empty()) refused = token_policy;
    }
    if (!any_user_name) {
        throw OpcUaError(status::BadIdentityTokenInvalid, "The endpoint offers no user name token policy");
    }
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
    plain.reserve(4 + password.size() + server_nonce.size());
    BinaryWriter w(plain);
    w.write(static_cast<std::uint32_t>(password.size() + server_nonce.size()));
    w.write_bytes(std::span(reinterpret_cast<const std::uint8_t*>(password.data()), password.size()));
    w.write_bytes(server_nonce);
    return plain;
}

std::vector<std::uint8_t> encrypt_password_secret(std::string_view password, std::span<const std::uint8_t> server_nonce,
                                                  std::span<const std::uint8_t> server_certificate_der,
                                                  PasswordEncryption encryption) {
    const unsigned char* der = server_certificate_der.data();
    crypto::X509Ptr certificate(d2i_X509(nullptr, &der, static_cast<long>(server_certificate_der.size())));
    if (!certificate) {
        throw OpcUaError(status::BadCertificateInvalid,
                         "The server certificate cannot be read to encrypt the password");
    }
    EVP_PKEY* key = X509_get0_pubkey(certificate.get());
    if (!key || EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) {
        throw OpcUaError(status::BadCertificateInvalid,
                         "The server certificate holds no RSA key to encrypt the password");
    }
    const EVP_MD* digest = encryption == PasswordEncryption::RsaOaepSha256 ? EVP_sha256() : EVP_sha1();
    const std::size_t key_size = static_cast<std::size_t>(EVP_PKEY_get_size(key));
    const std::size_t hash_size = static_cast<std::size_t>(EVP_MD_get_size(digest));
    if (key_size <= 2 * hash_size + 2) {
        throw OpcUaError(status::BadCertificateInvalid, "The server certificate's RSA key is too small");
    }
    const std::size_t block = key_size - 2 * hash_size - 2;

    const std::vector<std::uint8_t> plain = password_secret_plaintext(password, server_nonce);
    std::vector<std::uint8_t> cipher;
    for (std::size_t offset = 0; offset < plain.size(); offset += block) {
        const std::size_t length = std::min(block, plain.size() - offset);
        crypto::PkeyContextPtr context(EVP_PKEY_CTX_new(key, nullptr));
        std::size_t out_length = key_size;
        const std::size_t at = cipher.size();
        cipher.resize(at + key_size);
        if (!context || EVP_PKEY_encrypt_init(context.get()) <= 0 ||
            EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_OAEP_PADDING) <= 0 ||
            EVP_PKEY_CTX_set_rsa_oaep_md(context.get(), digest) <= 0 ||
            EVP_PKEY_CTX_set_rsa_mgf1_md(context.get(), digest) <= 0 ||
            EVP_PKEY_encrypt(context.get(), cipher.data() + at, &out_length, plain.data() + offset, length) <= 0) {
            throw OpcUaError(status::BadSecurityChecksFailed, "The password could not be encrypted");
        }
        cipher.resize(at + out_length);
    }
    return cipher;
}

ExtensionObject make_identity_token(const UserIdentity& identity, const UserTokenChoice& choice,
                                    const ByteString& server_nonce, const ByteString& server_certificate) {
    if (identity.is_anonymous()) return make_extension_object(AnonymousIdentityToken{choice.policy_id});
    if (!choice.password_encryption) {
        throw OpcUaError(status::BadSecurityPolicyRejected, "The password would be sent unencrypted; it is not sent");
    }
    if (!server_certificate || server_certificate->empty()) {
        throw OpcUaError(status::BadCertificateInvalid, "The server sent no certificate to encrypt the password with");
    }
    const std::vector<std::uint8_t> nonce = server_nonce.value_or(std::vector<std::uint8_t>{});
    UserNameIdentityToken token;
    token.policy_id = choice.policy_id;
    token.user_name = identity.user_name();
    token.password =
        encrypt_password_secret(identity.password(), nonce, *server_certificate, *choice.password_encryption);
    token.encryption_algorithm = std::string(password_encryption_algorithm_uri(*choice.password_encryption));
    return make_extension_object(std::move(token));
}

}  // namespace qm::opcua
