#pragma once

// Helpers of the certificate tests: the openssl command as an independent maker and reader of certificates.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qm::opcua::test {

struct CommandResult {
    int exit_code = -1;
    std::string output;  // standard output and standard error together
};

// Runs the program (searched in PATH) with the arguments, without a shell, and waits for it.
CommandResult run_command(const std::vector<std::string>& arguments);

// Runs `openssl` with the arguments; fails the calling test (through an exception) when it exits non-zero.
std::string openssl(const std::vector<std::string>& arguments);

// The time of a line "field=Dec 14 17:13:25 2026 GMT" as `openssl x509 -dates` prints it.
std::chrono::system_clock::time_point openssl_date(const std::string& output, const std::string& field);

std::vector<std::uint8_t> read_bytes(const std::filesystem::path& file);
void write_bytes(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes);

// A certificate made by the openssl command: its DER bytes and where its PEM copy and key lie.
struct OpensslCertificate {
    std::vector<std::uint8_t> der;
    std::filesystem::path certificate_pem;
    std::filesystem::path key_pem;
};

// A self-signed certificate with the common name, key size and subject alternative names ("URI:...,DNS:...").
OpensslCertificate openssl_self_signed(const std::filesystem::path& folder, const std::string& name, int key_bits,
                                       const std::string& alternative_names, int days = 30);

// A certificate signed by `issuer` (made by openssl_self_signed).
OpensslCertificate openssl_issued(const std::filesystem::path& folder, const std::string& name,
                                  const OpensslCertificate& issuer, const std::string& alternative_names);

// The bytes with one byte flipped, counted from the end (the last bytes of a certificate are its signature).
std::vector<std::uint8_t> flipped_from_end(std::vector<std::uint8_t> bytes, std::size_t from_end = 1);

}  // namespace qm::opcua::test
