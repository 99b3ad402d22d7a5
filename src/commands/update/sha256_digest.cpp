/*
 * Converts between digests and their "sha256:" and hex texts, and hashes streamed pieces through
 * one OpenSSL digest context owned by Sha256Stream. The constructor initialises that context, add
 * may run any number of times, and finish ends it.
 */
#include "commands/update/sha256_digest.hpp"

#include <openssl/evp.h>

#include "base/hex.hpp"
#include "commands/support/command_error.hpp"

namespace qm::commands {

namespace {

constexpr std::string_view digest_prefix = "sha256:";
constexpr std::string_view hex_digits = "0123456789abcdef";

[[noreturn]] void digest_failure() { throw CommandError("could not compute the download's SHA-256"); }

}  // namespace

std::optional<Sha256Digest> parse_sha256_digest(std::string_view text) {
    Sha256Digest digest{};
    // The length is checked first: exactly 7 + 64 = 71 characters. This guarantees that each of
    // the 32 bytes read below has two digits.
    if (!text.starts_with(digest_prefix) || text.size() != digest_prefix.size() + 2 * digest.size()) {
        return std::nullopt;
    }
    text.remove_prefix(digest_prefix.size());
    for (std::size_t index = 0; index < digest.size(); ++index) {
        const std::optional<std::uint8_t> byte = next_hex_byte(text.substr(2 * index));
        if (!byte) return std::nullopt;
        digest[index] = *byte;
    }
    return digest;
}

std::string sha256_hex(const Sha256Digest& digest) {
    std::string text;
    for (const std::uint8_t byte : digest) {
        // The high nibble comes first, so byte 0xA5 reads "a5".
        text += hex_digits[byte >> 4];
        text += hex_digits[byte & 0x0F];
    }
    return text;
}

Sha256Stream::Sha256Stream() : context_(EVP_MD_CTX_new()) {
    if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1) digest_failure();
}

void Sha256Stream::add(std::string_view piece) {
    if (EVP_DigestUpdate(context_.get(), piece.data(), piece.size()) != 1) digest_failure();
}

Sha256Digest Sha256Stream::finish() {
    Sha256Digest digest{};
    unsigned int length = 0;
    // A reported length other than 32 counts as a failure, the same as a refused call.
    if (EVP_DigestFinal_ex(context_.get(), digest.data(), &length) != 1 || length != digest.size()) {
        digest_failure();
    }
    return digest;
}

}  // namespace qm::commands
