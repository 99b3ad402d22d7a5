#include "opcua/crypto/openssl_handles.hpp"

#include <openssl/crypto.h>
#include <openssl/err.h>

namespace qm::opcua::crypto {
namespace {

// OpenSSL is set up while the program starts, before any function-local static such as a thread pool exists.
// Its clean-up at exit then runs after those statics are destroyed, so threads that used OpenSSL end while
// their per-thread state can still be freed.
const bool openssl_ready = OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CONFIG, nullptr) == 1;

}  // namespace

std::string take_openssl_errors(const std::string& fallback) {
    std::string text;
    while (const unsigned long code = ERR_get_error()) {
        char buffer[256];
        ERR_error_string_n(code, buffer, sizeof buffer);
        if (!text.empty()) text += "; ";
        text += buffer;
    }
    return text.empty() ? fallback : text;
}

}  // namespace qm::opcua::crypto
