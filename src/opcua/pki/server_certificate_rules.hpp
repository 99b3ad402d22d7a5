#pragma once

// The checks of a server certificate that need no files: its signature against the trusted certificates,
// its validity period, application URI and key size. Each throws OpcUaError with the failed check's status.
// And which trusted certificate of the same server (its application URI at its address) another certificate
// presented there would replace.

#include "opcua/pki/certificate.hpp"

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qm::opcua::pki {

// Inclusive bounds of a server certificate's key size.
struct KeySizeRange {
    int min_bits = 0;
    int max_bits = 0;
};

// A self-signed certificate must verify with its own key (BadCertificateInvalid). Another must verify with
// the key of a trusted certificate that names as its issuer; when none does, it is accepted only when
// `trusted_itself`, else BadCertificateInvalid when a named issuer is trusted but its key does not verify,
// and BadCertificateUntrusted when no issuer is trusted.
void check_signature(const Certificate& certificate, std::span<const Certificate> trusted, bool trusted_itself);

// In this order: BadCertificateTimeInvalid (outside its validity at `now`), BadCertificateUriInvalid (its
// application URI differs from `expected_application_uri`; not checked when that is empty),
// BadCertificatePolicyCheckFailed (key size outside `key_sizes`).
void check_fields(const Certificate& certificate, const std::string& expected_application_uri, KeySizeRange key_sizes,
                  std::chrono::system_clock::time_point now);

// The addresses ("host:port") a trusted certificate is trusted for; none when it was trusted for no address.
using TrustedAddresses = std::function<std::vector<std::string>(const Certificate&)>;

// The index of the first trusted certificate that is another certificate of the server at `endpoint_address`: the
// same application URI, other bytes, trusted for that address. Servers that share an application URI at other
// addresses are other servers. Nothing when the certificate names no application URI.
std::optional<std::size_t> replaced_certificate(const Certificate& certificate, std::span<const Certificate> trusted,
                                                const std::string& endpoint_address,
                                                const TrustedAddresses& trusted_addresses);

}  // namespace qm::opcua::pki
