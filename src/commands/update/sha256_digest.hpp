#pragma once
// SHA-256 digests: the feed's "sha256:<hex>" form, the hex text messages show, and the digest of a body that
// arrives piece by piece (OpenSSL EVP), so that a download is hashed while it streams to disk.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "opcua/crypto/openssl_handles.hpp"

namespace qm::commands {

using Sha256Digest = std::array<std::uint8_t, 32>;

// "sha256:" followed by exactly 64 hex digits (either case); none for any other text.
std::optional<Sha256Digest> parse_sha256_digest(std::string_view text);

// The 64 hex digits in lower case.
std::string sha256_hex(const Sha256Digest& digest);

class Sha256Stream {
public:
    // Throws CommandError when OpenSSL cannot set up the digest.
    Sha256Stream();
    // Throws CommandError when OpenSSL refuses the piece.
    void add(std::string_view piece);
    // The digest of every piece added; the stream is used up.
    Sha256Digest finish();

private:
    opcua::crypto::DigestContextPtr context_;
};

}  // namespace qm::commands
