#pragma once

// Crypto helpers of the tests: the `openssl` command as an independent implementation to check ours
// against, and RSA certificates made at test time.

#include "opcua/crypto/bytes.hpp"
#include "opcua/crypto/openssl_handles.hpp"
#include "support/temp_dir.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace qm::opcua::test {

using crypto::Bytes;
using crypto::ByteView;

// Runs `openssl ARGS...` in `folder` and returns what it wrote to stdout; throws when it fails.
std::string run_openssl(const std::filesystem::path& folder, const std::vector<std::string>& arguments);

void write_file(const std::filesystem::path& path, ByteView bytes);
Bytes read_file(const std::filesystem::path& path);

std::string to_hex(ByteView bytes);
// Reads hex digits, skipping anything else (colons, spaces, a "name= " prefix must be cut off first).
Bytes from_hex(const std::string& text);

// A self-signed application certificate (URI and DNS names, the key usages a server asks of a client) with a
// fresh RSA key, made by the `openssl` command in its own folder.
struct TestIdentity {
    explicit TestIdentity(int key_bits = 2048, const std::string& application_uri = "urn:quillmarden:test-client");

    qm::testing::TempDir folder{"qm-identity"};
    Bytes certificate_der;
    crypto::SharedPkey private_key;
    std::filesystem::path private_key_pem() const { return folder.path() / "key.pem"; }
    std::filesystem::path public_key_pem() const { return folder.path() / "public.pem"; }
};

}  // namespace qm::opcua::test
