/*
 * Applies the certificate checks that need no files and picks which trusted certificate a newly
 * presented one would replace. check_signature decides by signature against the caller's trusted
 * list. check_fields tests the validity period, the application URI and the key size in that
 * order, and throws at the first failure. replaced_certificate matches trusted certificates by
 * application URI and uses the caller's TrustedAddresses function to see which addresses each one
 * is trusted for.
 */
#include "opcua/pki/server_certificate_rules.hpp"

#include "opcua/error.hpp"
#include "opcua/generated/status_codes.hpp"

#include <algorithm>

namespace qm::opcua::pki {

void check_signature(const Certificate& certificate, std::span<const Certificate> trusted, bool trusted_itself) {
    // A self-signed certificate only has to verify with its own key here; neither `trusted` nor
    // `trusted_itself` is consulted on this path.
    if (certificate.is_self_signed()) {
        if (!certificate.signature_verifies_with(certificate.public_key())) {
            throw OpcUaError(status::BadCertificateInvalid,
                             "the signature of the self-signed server certificate does not verify");
        }
        return;
    }
    const auto names_issuer = [&](const Certificate& candidate) { return certificate.names_as_issuer(candidate); };
    const auto verifies = [&](const Certificate& candidate) {
        return names_issuer(candidate) && certificate.signature_verifies_with(candidate.public_key());
    };
    // `trusted_itself` short-circuits before any key is tried, so a certificate trusted directly
    // passes even when none of the listed issuers verifies it.
    if (trusted_itself || std::any_of(trusted.begin(), trusted.end(), verifies)) return;
    // Reached only when no trusted certificate both names the issuer and verifies. A trusted
    // issuer whose key fails gives BadCertificateInvalid; an issuer missing from the list gives
    // BadCertificateUntrusted.
    if (std::any_of(trusted.begin(), trusted.end(), names_issuer)) {
        throw OpcUaError(status::BadCertificateInvalid,
                         "the server certificate's signature does not verify with its issuer's key");
    }
    throw OpcUaError(status::BadCertificateUntrusted, "the server certificate's issuer is not in the trusted folder");
}

void check_fields(const Certificate& certificate, const std::string& expected_application_uri, KeySizeRange key_sizes,
                  std::chrono::system_clock::time_point now) {
    if (!certificate.valid_at(now)) {
        throw OpcUaError(status::BadCertificateTimeInvalid,
                         "the server certificate is valid from " + utc_text(certificate.not_before()) + " to " +
                             utc_text(certificate.not_after()) + ", not at " + utc_text(now));
    }
    if (!expected_application_uri.empty() && certificate.application_uri() != expected_application_uri) {
        throw OpcUaError(status::BadCertificateUriInvalid,
                         "the server certificate's application URI \"" + certificate.application_uri() +
                             "\" is not the server's \"" + expected_application_uri + "\"");
    }
    // Both bounds are inclusive: with a range of 2048 to 4096, a 1024-bit key fails and a 4096-bit
    // key passes.
    if (certificate.key_bits() < key_sizes.min_bits || certificate.key_bits() > key_sizes.max_bits) {
        throw OpcUaError(status::BadCertificatePolicyCheckFailed,
                         "the server certificate's key has " + std::to_string(certificate.key_bits()) +
                             " bits, outside " + std::to_string(key_sizes.min_bits) + " to " +
                             std::to_string(key_sizes.max_bits));
    }
}

std::optional<std::size_t> replaced_certificate(const Certificate& certificate, std::span<const Certificate> trusted,
                                                const std::string& endpoint_address,
                                                const TrustedAddresses& trusted_addresses) {
    // Without an application URI there is nothing that ties the certificate to a trusted one of
    // the same server.
    if (certificate.application_uri().empty()) return std::nullopt;
    const auto pins_the_address = [&](const Certificate& candidate) {
        const std::vector<std::string> addresses = trusted_addresses(candidate);
        return std::find(addresses.begin(), addresses.end(), endpoint_address) != addresses.end();
    };
    for (std::size_t index = 0; index < trusted.size(); ++index) {
        // The byte comparison keeps the certificate from matching its own trusted copy.
        // pins_the_address runs last, so the address function is called only for certificates with
        // the same URI.
        if (trusted[index].application_uri() == certificate.application_uri() &&
            trusted[index].der() != certificate.der() && pins_the_address(trusted[index])) {
            return index;
        }
    }
    return std::nullopt;
}

}  // namespace qm::opcua::pki
