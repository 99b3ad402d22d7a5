/*
 * SHA-1 digests and cryptographic random bytes from OpenSSL, each throwing BadInternalError with
 * OpenSSL's error text when the library call fails.
 */
#include "opcua/crypto/digest_random.hpp"

#include "opcua/crypto/openssl_handles.hpp"
#include "opcua/error.hpp"
#include "opcua/generated/status_codes.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>

namespace qm::opcua::crypto {

Bytes sha1(ByteView data) {
    Bytes digest(kSha1Size);
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_sha1(), nullptr) != 1) {
        throw OpcUaError(status::BadInternalError, "SHA-1: " + take_openssl_errors());
    }
    return digest;
}

Bytes random_bytes(std::size_t count) {
    Bytes out(count);
    // A zero count returns an empty buffer without calling the random source.
    if (count > 0 && RAND_bytes(out.data(), static_cast<int>(count)) != 1) {
        throw OpcUaError(status::BadInternalError, "Random bytes: " + take_openssl_errors());
    }
    return out;
}

}  // namespace qm::opcua::crypto
