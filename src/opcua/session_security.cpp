/*
 * Checks a CreateSession response against what the client sent and knows, and builds the client's
 * own signature for ActivateSession. check_create_session_response runs its checks in a fixed
 * order and throws OpcUaError at the first one that fails, each with its own status. The server's
 * signature is verified with the public key of the leaf certificate taken from the response, over
 * the client certificate followed by the client nonce. client_signature signs the mirror image,
 * the server certificate followed by the server nonce. Nothing here does I/O or keeps state
 * between calls.
 */
#include "opcua/session_security.hpp"

#include "opcua/crypto/certificate_key.hpp"
#include "opcua/error.hpp"
#include "opcua/generated/status_codes.hpp"

#include <algorithm>
#include <string>

namespace qm::opcua {
namespace {

// Joins the two views into one owned buffer, first then second, the byte order both session
// signatures are made over; e.g. 3 bytes and 2 bytes give 5 bytes.
crypto::Bytes concatenated(crypto::ByteView first, crypto::ByteView second) {
    crypto::Bytes bytes(first.begin(), first.end());
    bytes.insert(bytes.end(), second.begin(), second.end());
    return bytes;
}

// An absent ByteString gives an empty view, so an absent value and a zero-length value are sized
// and compared alike below.
crypto::ByteView view(const ByteString& bytes) { return bytes ? crypto::ByteView(*bytes) : crypto::ByteView(); }

bool empty(const ByteString& bytes) { return !bytes || bytes->empty(); }

// What a downgrade would change: where and how the endpoint is reached and how users log on. The server's
// description texts are left out (their locale may differ between the two answers), and so is a certificate
// the server leaves out of the CreateSession list (it sends its certificate beside the list).
bool same_security(const EndpointDescription& a, const EndpointDescription& b) {
    // Certificates count as matching when either side has none, so only two present certificates
    // that differ fail.
    const bool same_certificate =
        empty(a.server_certificate) || empty(b.server_certificate) || a.server_certificate == b.server_certificate;
    return a.endpoint_url == b.endpoint_url && a.security_mode == b.security_mode &&
           a.security_policy_uri == b.security_policy_uri && same_certificate &&
           a.user_identity_tokens == b.user_identity_tokens && a.transport_profile_uri == b.transport_profile_uri &&
           a.security_level == b.security_level;
}

bool same_endpoints(const std::vector<EndpointDescription>& a, const std::vector<EndpointDescription>& b) {
    // The lists must have the same length and match element by element in the same order; a
    // reordered, missing or extra endpoint fails.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), same_security);
}

}  // namespace

std::string_view signature_algorithm_uri(crypto::RsaSignature algorithm) {
    switch (algorithm) {
        case crypto::RsaSignature::Pkcs1v15Sha256: return "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256";
        case crypto::RsaSignature::PssSha256: return "http://opcfoundation.org/UA/security/rsa-pss-sha2-256";
    }
    // A value outside the two listed cases falls through to an empty URI.
    return "";
}

// Every other mode gives false, so no session signatures are exchanged for it.
bool session_is_signed(MessageSecurityMode mode) {
    return mode == MessageSecurityMode::Sign || mode == MessageSecurityMode::SignAndEncrypt;
}

void check_create_session_response(const CreateSessionResponse& response, const CreateSessionExpectation& expected) {
    const crypto::ByteView server_nonce = view(response.server_nonce);
    // An absent nonce has size 0 and fails here.
    if (server_nonce.size() < kMinimumSessionNonceSize) {
        throw OpcUaError(status::BadNonceInvalid, "The server's session nonce has " +
                                                      std::to_string(server_nonce.size()) + " bytes, fewer than " +
                                                      std::to_string(kMinimumSessionNonceSize));
    }
    const crypto::ByteView certificate = view(response.server_certificate);
    // Byte-for-byte equality with lengths included, so a shorter or longer certificate fails as
    // well as a different one.
    if (!std::equal(certificate.begin(), certificate.end(), expected.server_certificate.begin(),
                    expected.server_certificate.end())) {
        throw OpcUaError(status::BadCertificateInvalid,
                         "The server answered CreateSession with another certificate than its endpoint's");
    }
    // Skipped when the caller passes a null pointer.
    if (expected.discovery_endpoints && !same_endpoints(response.server_endpoints, *expected.discovery_endpoints)) {
        throw OpcUaError(status::BadSecurityChecksFailed,
                         "The endpoints the server listed in CreateSession differ from those of GetEndpoints");
    }
    const SignatureData& signature = response.server_signature;
    const std::string_view wanted = signature_algorithm_uri(expected.signature_algorithm);
    // An absent algorithm is compared as an empty string against the wanted URI.
    if (signature.algorithm.value_or("") != wanted) {
        throw OpcUaError(status::BadApplicationSignatureInvalid, "The server signed CreateSession with '" +
                                                                     signature.algorithm.value_or("") +
                                                                     "' instead of '" + std::string(wanted) + "'");
    }
    // The key comes from the certificate the check above has already tied to the endpoint's.
    const crypto::PkeyPtr server_key = crypto::public_key_of_certificate(crypto::leaf_certificate(certificate));
    // The server's signature is over our certificate followed by our nonce, exactly as sent.
    const crypto::Bytes signed_data = concatenated(expected.client_certificate, expected.client_nonce);
    if (!crypto::rsa_verify(server_key.get(), expected.signature_algorithm, signed_data, view(signature.signature))) {
        throw OpcUaError(status::BadApplicationSignatureInvalid,
                         "The server's signature over our certificate and nonce does not verify");
    }
}

// Signs the server certificate followed by the server nonce, and writes the URI of the same
// algorithm beside the signature so the server can tell how to verify it.
SignatureData client_signature(EVP_PKEY* own_private_key, crypto::RsaSignature algorithm,
                               crypto::ByteView server_certificate, crypto::ByteView server_nonce) {
    SignatureData signature;
    signature.algorithm = std::string(signature_algorithm_uri(algorithm));
    signature.signature = crypto::rsa_sign(own_private_key, algorithm, concatenated(server_certificate, server_nonce));
    return signature;
}

}  // namespace qm::opcua
