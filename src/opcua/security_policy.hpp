#pragma once

// The security policies this client knows by URI, and what each asks of a user name token's password.

#include <optional>
#include <string>
#include <string_view>

namespace qm::opcua {

enum class PasswordEncryption { RsaOaepSha1, RsaOaepSha256 };

struct SecurityPolicyInfo {
    std::string_view short_name;
    std::string_view uri;
    // How a user name token's password is encrypted under this policy; nothing for None (no encryption)
    // and for policies whose password encryption this client refuses.
    std::optional<PasswordEncryption> password_encryption;
    bool channel_supported;  // whether this client can open a secure channel with it today
};

// The row for a policy URI, or for a short name ("None", "Basic256Sha256"); nullptr when unknown.
const SecurityPolicyInfo* find_security_policy(std::string_view uri_or_short_name);
// The full URI for a short name of a known policy; any other text unchanged.
std::string normalize_security_policy(std::string_view uri_or_short_name);
bool is_security_policy_none(std::string_view uri_or_short_name);

// The URI of the encryption algorithm written into a UserNameIdentityToken.
std::string_view password_encryption_algorithm_uri(PasswordEncryption encryption);

}  // namespace qm::opcua
