#pragma once

// Creation of the client's self-signed application instance certificate and its private key, in memory: the
// certificate store decides where they are written.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace qm::opcua::pki {

inline constexpr int kOwnKeyBits = 2048;
inline constexpr std::chrono::days kOwnCertificateLifetime{365};
// The validity starts this much before the moment of creation, so that a server whose clock runs a little
// behind accepts the certificate at once.
inline constexpr std::chrono::minutes kOwnCertificateClockSkew{5};

struct OwnCertificateRequest {
    std::string application_name;  // the subject's common name
    std::string application_uri;   // the URI of the subject alternative name
    std::string host_name;         // a DNS name beside "localhost"; left out when empty or "localhost"
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now();
};

struct CreatedCertificate {
    std::vector<std::uint8_t> certificate_der;
    std::string private_key_pem;  // unencrypted PKCS#8
};

// A new RSA key (2048 bits, exponent 65537) and a self-signed X.509 v3 certificate for it, signed with
// SHA-256, valid from `now` minus the clock skew for 365 days, with the key usages of an application instance
// certificate and the subject alternative names URI, DNS "localhost", IP 127.0.0.1, IP ::1 and DNS host name.
// Throws OpcUaError(BadInternalError) when OpenSSL fails.
CreatedCertificate create_own_certificate(const OwnCertificateRequest& request);

// The computer's host name (gethostname); empty when it cannot be read.
std::string this_host_name();

}  // namespace qm::opcua::pki
