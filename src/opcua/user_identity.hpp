#pragma once

// The identity a session logs on with, the user token policy it is presented with, and the encrypted
// password secret of a user name token. A password is only ever sent encrypted.

#include "opcua/generated/types.hpp"
#include "opcua/security_policy.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qm::opcua {

class UserIdentity {
public:
    static UserIdentity anonymous() { return UserIdentity(); }
    static UserIdentity user_name(std::string name, std::string password) {
        UserIdentity identity;
        identity.anonymous_ = false;
        identity.user_name_ = std::move(name);
        identity.password_ = std::move(password);
        return identity;
    }

    bool is_anonymous() const { return anonymous_; }
    const std::string& user_name() const { return user_name_; }
    const std::string& password() const { return password_; }

private:
    UserIdentity() = default;
    bool anonymous_ = true;
    std::string user_name_;
    std::string password_;
};

struct UserTokenChoice {
    std::string policy_id;
    UserTokenType token_type = UserTokenType::Anonymous;
    std::optional<PasswordEncryption> password_encryption;  // user name tokens
    std::string security_policy_uri;                        // user name tokens: the policy of the encryption
};

// The first token policy of the endpoint that fits the identity. A user name needs a policy whose
// password encryption this client supports; a policy that would send the password in the clear (security
// policy None, or empty on an endpoint whose channel has no security) is never used. Throws OpcUaError
// (BadIdentityTokenInvalid when the endpoint has no policy of the kind, BadSecurityPolicyRejected when
// every user name policy would send the password in the clear or with an unsupported algorithm).
UserTokenChoice choose_user_token(const EndpointDescription& endpoint, const UserIdentity& identity);

// The bytes that are encrypted: the length of password and nonce (UInt32), the password, the server nonce.
std::vector<std::uint8_t> password_secret_plaintext(std::string_view password,
                                                    std::span<const std::uint8_t> server_nonce);

// The secret encrypted with RSA-OAEP to the public key of the DER certificate, block by block. Throws
// OpcUaError(BadCertificateInvalid) when the certificate cannot be used.
std::vector<std::uint8_t> encrypt_password_secret(std::string_view password, std::span<const std::uint8_t> server_nonce,
                                                  std::span<const std::uint8_t> server_certificate_der,
                                                  PasswordEncryption encryption);

// The identity token for ActivateSession.
ExtensionObject make_identity_token(const UserIdentity& identity, const UserTokenChoice& choice,
                                    const ByteString& server_nonce, const ByteString& server_certificate);

}  // namespace qm::opcua
