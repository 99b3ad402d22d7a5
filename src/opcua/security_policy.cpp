/*
 * Holds the fixed table of security policies this client knows, and finds a row by URI or by short
 * name. Normalizing and the None check both build on that lookup, so text that matches no row
 * passes through unchanged and never counts as None. Each row pairs how a user name token's
 * password is encrypted with the channel algorithms, when there are any.
 */
#include "opcua/security_policy.hpp"

#include "opcua/channel_core.hpp"

namespace qm::opcua {
namespace {

using crypto::RsaEncryption;
using crypto::RsaSignature;

// Basic256Sha256 and Aes128_Sha256_RsaOaep differ only in the AES key; Aes256_Sha256_RsaPss signs with PSS
// and encrypts with OAEP over SHA-256.
constexpr ChannelAlgorithms kBasic256Sha256{
    RsaSignature::Pkcs1v15Sha256, RsaEncryption::OaepSha1, 32, 32, 32, 2048, 4096};
// Identical to Basic256Sha256 except for the 16-byte encrypting key, which means AES-128.
constexpr ChannelAlgorithms kAes128Sha256RsaOaep{
    RsaSignature::Pkcs1v15Sha256, RsaEncryption::OaepSha1, 32, 16, 32, 2048, 4096};
constexpr ChannelAlgorithms kAes256Sha256RsaPss{
    RsaSignature::PssSha256, RsaEncryption::OaepSha256, 32, 32, 32, 2048, 4096};

// Basic128Rsa15 and Basic256 stay in the table with channel_supported false and no algorithms, so
// a lookup still finds them but no channel is built. All URIs and short names differ, so each text
// matches at most one row.
constexpr SecurityPolicyInfo kPolicies[] = {
    {"None", kSecurityPolicyNoneUri, std::nullopt, true, std::nullopt},
    // PKCS#1 v1.5 password encryption is refused.
    {"Basic128Rsa15", "http://opcfoundation.org/UA/SecurityPolicy#Basic128Rsa15", std::nullopt, false, std::nullopt},
    {"Basic256", "http://opcfoundation.org/UA/SecurityPolicy#Basic256", PasswordEncryption::RsaOaepSha1, false,
     std::nullopt},
    {"Basic256Sha256", "http://opcfoundation.org/UA/SecurityPolicy#Basic256Sha256", PasswordEncryption::RsaOaepSha1,
     true, kBasic256Sha256},
    {"Aes128_Sha256_RsaOaep", "http://opcfoundation.org/UA/SecurityPolicy#Aes128_Sha256_RsaOaep",
     PasswordEncryption::RsaOaepSha1, true, kAes128Sha256RsaOaep},
    {"Aes256_Sha256_RsaPss", "http://opcfoundation.org/UA/SecurityPolicy#Aes256_Sha256_RsaPss",
     PasswordEncryption::RsaOaepSha256, true, kAes256Sha256RsaPss},
};
}  // namespace

// Linear scan with exact, case-sensitive comparison against either form; "Basic256Sha256" and its
// full URI return the same row.
const SecurityPolicyInfo* find_security_policy(std::string_view uri_or_short_name) {
    for (const auto& policy : kPolicies) {
        if (policy.uri == uri_or_short_name || policy.short_name == uri_or_short_name) return &policy;
    }
    return nullptr;
}

// Unknown text is returned exactly as given, so it can still be sent or reported as the caller
// wrote it.
std::string normalize_security_policy(std::string_view uri_or_short_name) {
    const SecurityPolicyInfo* policy = find_security_policy(uri_or_short_name);
    return std::string(policy ? policy->uri : uri_or_short_name);
}

// True for both "None" and the None URI, since each normalizes to kSecurityPolicyNoneUri.
bool is_security_policy_none(std::string_view uri_or_short_name) {
    return normalize_security_policy(uri_or_short_name) == kSecurityPolicyNoneUri;
}

std::string_view password_encryption_algorithm_uri(PasswordEncryption encryption) {
    switch (encryption) {
        case PasswordEncryption::RsaOaepSha1: return "http://www.w3.org/2001/04/xmlenc#rsa-oaep";
        case PasswordEncryption::RsaOaepSha256: return "http://opcfoundation.org/UA/security/rsa-oaep-sha2-256";
    }
    // Reached only for a value outside the enum.
    return "";
}

}  // namespace qm::opcua
