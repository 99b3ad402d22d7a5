#pragma once

// The client's certificate store, a folder:
//   own/cert.der         the client's application instance certificate (DER)
//   private/private.pem  its private key (PEM, unencrypted PKCS#8; folder 0700, file 0600)
//   trusted/             server (and issuer) certificates that are trusted, as ".der" files of any name
//   rejected/            server certificates that are refused, as ".der" files of any name
//   trusted-addresses/   the endpoint addresses each certificate trusted on first contact is trusted for
// Several clients, in threads or processes, may use one store at once.

#include "opcua/crypto/openssl_handles.hpp"
#include "opcua/error.hpp"
#include "opcua/pki/certificate.hpp"
#include "opcua/pki/own_certificate.hpp"
#include "opcua/pki/server_certificate_rules.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace qm::opcua::pki {

// Receives one line of text per event worth noting; empty: the line goes to std::cerr.
using LogSink = std::function<void(std::string_view)>;

struct OwnIdentity {
    Certificate certificate;
    crypto::PkeyPtr private_key;
};

class CertificateStore {
public:
    // Creates the folder and its sub-folders when missing. Throws OpcUaError(BadConfigurationError) when the
    // path is empty or they cannot be created.
    explicit CertificateStore(std::filesystem::path folder, LogSink log = {});

    const std::filesystem::path& folder() const { return folder_; }
    std::filesystem::path own_certificate_path() const { return folder_ / "own" / "cert.der"; }
    std::filesystem::path private_key_path() const { return folder_ / "private" / "private.pem"; }
    std::filesystem::path trusted_folder() const { return folder_ / "trusted"; }
    std::filesystem::path rejected_folder() const { return folder_ / "rejected"; }
    std::filesystem::path first_trusted_addresses_folder() const { return folder_ / "trusted-addresses"; }

    // The own certificate and its private key. When they are missing, unreadable, do not match each other
    // or the certificate has expired at `request.now`, and `create` is on, a new pair made from `request`
    // replaces them (once, however many clients ask at the same moment). Throws
    // OpcUaError(BadConfigurationError) saying why when no usable pair exists and `create` is off, or when
    // the new pair cannot be written.
    OwnIdentity own_identity(const OwnCertificateRequest& request, bool create) const;
    // Creates the own certificate and key as own_identity does when either file is missing. Files that exist are
    // not read: parsing the key costs most of a millisecond, and whoever uses the pair checks it.
    void create_own_identity_when_missing(const OwnCertificateRequest& request) const;

    // Checks a server's certificate and returns it parsed when it is accepted. Throws OpcUaError with the
    // first failed check, in this order: BadCertificateInvalid (does not parse), BadCertificateUntrusted
    // (lies in "rejected/"), BadCertificateInvalid (signature does not verify) or BadCertificateUntrusted
    // (issued by no certificate in "trusted/" and not trusted itself), BadCertificateTimeInvalid (outside
    // its validity at `now`), BadCertificateUriInvalid (application URI differs from the expected one; not
    // checked when that is empty), BadCertificatePolicyCheckFailed (key size outside the range), and
    // BadCertificateUntrusted (not in "trusted/" and `trust_unknown` off). With `trust_unknown` on, a
    // certificate that passes every check and is not yet trusted is written into "trusted/", with
    // `endpoint_address` ("host:port" of the endpoint it came from) as the address it was first trusted for, and
    // logged, unless "trusted/" holds another certificate with its application URI that is trusted for that
    // address: then the server's certificate has changed, the new one is written into "rejected/" and logged, and
    // BadCertificateUntrusted says how to accept it. A trusted certificate whose addresses are all other ones is
    // refused the same way there; once its copy lies in "rejected/", the address is added to its addresses, so
    // that it is accepted there after the user moves that copy into "trusted/" (or removes it). A certificate
    // found in "rejected/" while another of its server is trusted is refused with that text too. Certificates
    // placed in "trusted/" by hand were trusted for no address and are accepted at any, and so are those
    // trusted for an empty `endpoint_address`.
    Certificate check_server_certificate(std::span<const std::uint8_t> der, std::string_view endpoint_address,
                                         const std::string& expected_application_uri, KeySizeRange key_sizes,
                                         bool trust_unknown, std::chrono::system_clock::time_point now) const;

private:
    void log(const std::string& line) const;
    // Writes the certificate into "rejected/", then calls `after_rejected_copy` (when given; a std::system_error
    // from it removes the copy again), and throws changed_certificate().
    [[noreturn]] void reject_changed_certificate(const Certificate& certificate, const Certificate& trusted,
                                                 const std::filesystem::path& trusted_file,
                                                 const std::function<void()>& after_rejected_copy = {}) const;
    // BadCertificateUntrusted for a certificate in `rejected_file` that differs from the trusted one of the same
    // server, saying how to accept it.
    OpcUaError changed_certificate(const Certificate& certificate, const Certificate& trusted,
                                   const std::filesystem::path& trusted_file,
                                   const std::filesystem::path& rejected_file) const;

    std::filesystem::path folder_;
    LogSink log_;
};

// The file name a server certificate gets in "trusted/" or "rejected/": its common name reduced to letters,
// digits, '-' and '_' (other characters become '_'), then '_' and the thumbprint in hex, then ".der".
std::string trusted_file_name(const Certificate& certificate);

}  // namespace qm::opcua::pki
