/*
 * Parses DER certificates with OpenSSL, either to take the public key or to find where the first
 * certificate of a concatenated chain ends; both go through one parse helper that throws
 * BadCertificateInvalid.
 */
#include "opcua/crypto/certificate_key.hpp"

#include "opcua/error.hpp"
#include "opcua/generated/status_codes.hpp"

#include <openssl/x509.h>

namespace qm::opcua::crypto {
namespace {

// d2i_X509 moves the cursor past the bytes it read, so the cursor passed back through end marks
// where the first certificate stops.
X509Ptr parse(ByteView der, const unsigned char** end) {
    const unsigned char* cursor = der.data();
    X509Ptr certificate(d2i_X509(nullptr, &cursor, static_cast<long>(der.size())));
    if (!certificate) {
        throw OpcUaError(status::BadCertificateInvalid, "Not a DER certificate: " + take_openssl_errors());
    }
    if (end) *end = cursor;
    return certificate;
}

}  // namespace

PkeyPtr public_key_of_certificate(ByteView der) {
    const X509Ptr certificate = parse(der, nullptr);
    PkeyPtr key(X509_get_pubkey(certificate.get()));
    if (!key) throw OpcUaError(status::BadCertificateInvalid, "Certificate without a usable public key");
    return key;
}

ByteView leaf_certificate(ByteView der_chain) {
    const unsigned char* end = nullptr;
    parse(der_chain, &end);
    // The view covers exactly the bytes parse consumed: a 1000-byte certificate followed by others
    // yields its first 1000 bytes.
    return der_chain.first(static_cast<std::size_t>(end - der_chain.data()));
}

}  // namespace qm::opcua::crypto
