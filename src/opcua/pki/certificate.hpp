#pragma once

// An X.509 certificate parsed from DER, with the fields the certificate store and the secure channel use.

#include "opcua/crypto/openssl_handles.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qm::opcua::pki {

using Thumbprint = std::array<std::uint8_t, 20>;

class Certificate {
public:
    // Throws OpcUaError(BadCertificateInvalid) when the bytes are not one DER certificate (trailing bytes
    // included) or its public key cannot be read.
    static Certificate from_der(std::span<const std::uint8_t> der);

    Certificate(const Certificate& other);
    Certificate& operator=(const Certificate& other);
    Certificate(Certificate&&) noexcept = default;
    Certificate& operator=(Certificate&&) noexcept = default;

    const std::vector<std::uint8_t>& der() const { return der_; }
    // SHA-1 of the DER bytes.
    const Thumbprint& thumbprint() const { return thumbprint_; }
    // The thumbprint as lower-case hexadecimal text.
    std::string thumbprint_hex() const;

    // The subject as one line ("CN=...,O=..."), and its common name alone (empty when it has none).
    const std::string& subject() const { return subject_; }
    const std::string& common_name() const { return common_name_; }
    // From the subject alternative name: the first URI (empty when none), the DNS names, the IP addresses
    // as text ("127.0.0.1", "::1").
    const std::string& application_uri() const { return application_uri_; }
    const std::vector<std::string>& dns_names() const { return dns_names_; }
    const std::vector<std::string>& ip_addresses() const { return ip_addresses_; }

    std::chrono::system_clock::time_point not_before() const { return not_before_; }
    std::chrono::system_clock::time_point not_after() const { return not_after_; }
    bool valid_at(std::chrono::system_clock::time_point now) const { return now >= not_before_ && now <= not_after_; }

    // The certificate's public key, owned by this certificate: valid as long as it is.
    EVP_PKEY* public_key() const;
    int key_bits() const { return key_bits_; }

    // Issuer name equals subject name.
    bool is_self_signed() const;
    // Whether the subject of `candidate` is this certificate's issuer name.
    bool names_as_issuer(const Certificate& candidate) const;
    bool signature_verifies_with(EVP_PKEY* key) const;

    X509* x509() const { return x509_.get(); }

private:
    Certificate() = default;

    crypto::X509Ptr x509_;
    std::vector<std::uint8_t> der_;
    Thumbprint thumbprint_{};
    std::string subject_;
    std::string common_name_;
    std::string application_uri_;
    std::vector<std::string> dns_names_;
    std::vector<std::string> ip_addresses_;
    std::chrono::system_clock::time_point not_before_;
    std::chrono::system_clock::time_point not_after_;
    int key_bits_ = 0;
};

// The time as ISO 8601 text in UTC, to the second ("2026-03-14T09:00:00Z").
std::string utc_text(std::chrono::system_clock::time_point time);

}  // namespace qm::opcua::pki
