#pragma once

// The parts of a DER certificate the secure channel needs: its public key, and the first certificate of a
// chain sent as one byte string.

#include "opcua/crypto/bytes.hpp"
#include "opcua/crypto/openssl_handles.hpp"

namespace qm::opcua::crypto {

// Throws OpcUaError(BadCertificateInvalid) when the bytes are no certificate.
PkeyPtr public_key_of_certificate(ByteView der);
// The leading certificate of concatenated DER certificates; throws OpcUaError(BadCertificateInvalid).
ByteView leaf_certificate(ByteView der_chain);

}  // namespace qm::opcua::crypto
