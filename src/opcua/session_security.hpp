#pragma once

// What a session on a signing channel proves to the server and checks of it: the server's signature over our
// certificate and nonce in the CreateSession response, the certificate and endpoints it answers with, and our
// signature over its certificate and nonce for ActivateSession. Pure: no I/O.

#include "opcua/crypto/bytes.hpp"
#include "opcua/crypto/rsa.hpp"
#include "opcua/generated/types.hpp"

#include <openssl/evp.h>

#include <string_view>
#include <vector>

namespace qm::opcua {

// Nonces of a secured session are at least this long.
inline constexpr std::size_t kMinimumSessionNonceSize = 32;

// The URI written into SignatureData for an asymmetric signature algorithm.
std::string_view signature_algorithm_uri(crypto::RsaSignature algorithm);

// Whether a channel in this mode signs, so that the session signatures are exchanged and checked.
bool session_is_signed(MessageSecurityMode mode);

// What the client sent and knows when the CreateSession response arrives.
struct CreateSessionExpectation {
    crypto::RsaSignature signature_algorithm = crypto::RsaSignature::Pkcs1v15Sha256;
    crypto::ByteView client_certificate;  // as sent
    crypto::ByteView client_nonce;        // as sent
    crypto::ByteView server_certificate;  // the endpoint's, after the certificate store accepted it
    // The endpoints the server listed in GetEndpoints at the session's endpoint URL.
    const std::vector<EndpointDescription>* discovery_endpoints = nullptr;
};

// Checks, in this order: the server nonce's length (BadNonceInvalid), the server certificate equals the
// endpoint's (BadCertificateInvalid), the endpoints equal the GetEndpoints answer (BadSecurityChecksFailed), the
// server signature's algorithm and value (BadApplicationSignatureInvalid). Throws OpcUaError.
void check_create_session_response(const CreateSessionResponse& response, const CreateSessionExpectation& expected);

// Our signature over the server certificate and nonce of the CreateSession response (or the nonce of the last
// ActivateSession response).
SignatureData client_signature(EVP_PKEY* own_private_key, crypto::RsaSignature algorithm,
                               crypto::ByteView server_certificate, crypto::ByteView server_nonce);

}  // namespace qm::opcua
